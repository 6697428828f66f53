// The model file request: one test per state it can find, the retry rule and
// concurrent requests.

#include <sys/stat.h>
#include <fcntl.h>

#include <thread>

#include "VoskarFixture.h"
#include "quilmo/Errors.h"

namespace voskar_test {
namespace {

using nlohmann::json;
using voskar::ModelFileManager;

class Request : public VoskarTest {
protected:
    // Each request test starts from a three-chunk set whose metadata is already written. The model
    // file and the chunks are placed per test.
    void SetUp() override {
        VoskarTest::SetUp();
        set_ = make_chunk_set(3, 4000);
        write_metadata(set_.metadata);
    }

    // Calls the free get_model_file_path with output captured. Returns the path, or nothing on
    // failure, and passes the printed text back through out.
    std::optional<Path> request(std::string* out) {
        capture();
        auto path = voskar::get_model_file_path();
        *out = captured();
        return path;
    }

    // Expected output of one successful reassembly from a local folder, in this order: header, one
    // "Assembled" line per chunk, the two verification lines, then the success and location lines.
    std::string reassembled_lines() const {
        std::string s = "Reassembling layersegmodel.enc from 3 chunks...\n";
        for (const auto& n : set_.names) s += "  Assembled: " + n + "\n";
        return s + verified() + "Successfully reassembled layersegmodel.enc\nFile location: " +
               model_file().string() + "\n";
    }
    static std::string verified() { return "Verifying model file integrity...\nModel file verification successful!\n"; }
    // Both expected cache locations sit side by side in the layersegmodel folder under
    // cache_root_.
    Path model_file() const { return cache_root_ / "layersegmodel" / "layersegmodel.enc"; }
    Path cache_chunks() const { return cache_root_ / "layersegmodel" / "chunks"; }
    // Counts the chunk requests the test server received; the count is zero when no server was
    // started.
    std::size_t chunk_requests() const {
        return server_ ? server_->requests().size() : 0;
    }

    ChunkSet set_;
};

// The file's times are set back to a fixed old value, so any rewrite would show as a newer mtime.
// A good cached file must only be verified and returned, with no reassembly, no chunk reads and no
// downloads.
TEST_F(Request, GoodCachedFileIsUsedAsItIs) {
    write_file(model_file(), set_.whole);
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, model_file().c_str(), old_times, 0), 0);
    // Damaged package chunks would show in the output if any were read.
    put_package_chunks(set_);
    write_file(manager().package_chunks_dir / set_.names[0], "damaged!");
    serve_chunks(set_);
    std::string out;
    const auto path = request(&out);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, model_file());
    EXPECT_EQ(out, verified());
    struct stat st {};
    ASSERT_EQ(::stat(model_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(chunk_requests(), 0u);
}

// Complete package chunks are reassembled straight into the cache file, without any request. No
// cache chunk folder is created.
TEST_F(Request, PackageChunksComplete) {
    put_package_chunks(set_);
    serve_chunks(set_);
    std::string out;
    const auto path = request(&out);
    ASSERT_TRUE(path) << out;
    EXPECT_EQ(out, reassembled_lines());
    EXPECT_EQ(read_file(model_file()), set_.whole);
    EXPECT_EQ(chunk_requests(), 0u);
    EXPECT_FALSE(fs::exists(cache_chunks()));

    // A later request finds the file and only verifies it.
    EXPECT_TRUE(request(&out));
    EXPECT_EQ(out, verified());
}

// Passing true forces a rebuild even though a good file exists, so the full reassembly output
// appears instead of the verify-only lines.
TEST_F(Request, ForceRebuildsAGoodFile) {
    put_package_chunks(set_);
    write_file(model_file(), set_.whole);
    capture();
    EXPECT_TRUE(manager().reassemble_model_file(true));
    EXPECT_EQ(captured(), reassembled_lines());
}

// Chunk 1 is damaged after chunk 0 has been appended. The run stops at the failing chunk, makes no
// download, and leaves chunk 0's bytes in the model file.
TEST_F(Request, DamagedPackageChunkIsFinal) {
    put_package_chunks(set_);
    write_file(manager().package_chunks_dir / set_.names[1], "damaged!");
    serve_chunks(set_);
    std::string out;
    EXPECT_FALSE(request(&out));
    EXPECT_EQ(out, "Reassembling layersegmodel.enc from 3 chunks...\n  Assembled: layersegmodel.part000\n"
                   "Error: Chunk integrity check failed for layersegmodel.part001\n");
    EXPECT_EQ(chunk_requests(), 0u);
    // The partly written file stays until the next request deletes it.
    EXPECT_EQ(read_file(model_file()), set_.bodies[0]);
    // With the chunk restored, the next request finds the partial file. Its size is only chunk
    // 0's, so it fails verification and the file is rebuilt.
    write_file(manager().package_chunks_dir / set_.names[1], set_.bodies[1]);
    EXPECT_TRUE(request(&out));
    EXPECT_EQ(out, "Warning: File size mismatch. Expected " + std::to_string(set_.whole.size()) + ", got " +
                       std::to_string(set_.bodies[0].size()) +
                       "\nExisting model file failed verification, rebuilding...\n" +
                       reassembled_lines());
}

// The package folder lacks chunk 2, so the complete cache folder is used, but its first chunk is
// damaged. The whole cache folder is deleted (taking "leftover" with it), all three chunks are
// downloaded again, and the file is reassembled.
TEST_F(Request, DamagedCacheChunkIsRetriedWithAFullDownload) {
    put_package_chunks(set_, {2});
    put_cache_chunks(set_);
    write_file(cache_chunks() / set_.names[0], "damaged!");
    write_file(cache_chunks() / "leftover", "x");
    serve_chunks(set_);
    std::string out;
    const auto path = request(&out);
    ASSERT_TRUE(path) << out;
    std::string expected = "Reassembling layersegmodel.enc from 3 chunks...\n"
                           "Error: Chunk integrity check failed for layersegmodel.part000\n";
    // Each download prints its URL, then a progress line that starts with a carriage return. These
    // chunks show 0.0 MB and end at 100%.
    for (std::size_t i = 0; i < 3; ++i) {
        expected += "Downloading " + set_.names[i] + ": " + chunk_url(set_.names[i]) + "\n\r  " + set_.names[i] +
                    ":     0.0 /     0.0 MB (100%)\n";
    }
    expected += reassembled_lines();
    EXPECT_EQ(out, expected);
    EXPECT_EQ(chunk_requests(), 3u);
    EXPECT_FALSE(fs::exists(cache_chunks() / "leftover"));  // the folder was deleted first
    EXPECT_EQ(read_file(model_file()), set_.whole);
}

// ensure_model_ready never downloads. A damaged cache chunk ends the attempt after the error line,
// and the cache folder keeps its good chunks.
TEST_F(Request, DamagedCacheChunkWithoutDownloadsKeepsTheFolder) {
    put_cache_chunks(set_);
    write_file(cache_chunks() / set_.names[2], "damaged!");
    serve_chunks(set_);
    capture();
    EXPECT_FALSE(voskar::ensure_model_ready());
    EXPECT_EQ(captured(), "Reassembling layersegmodel.enc from 3 chunks...\n  Assembled: layersegmodel.part000\n"
                          "  Assembled: layersegmodel.part001\n"
                          "Error: Chunk integrity check failed for layersegmodel.part002\n");
    EXPECT_TRUE(fs::exists(cache_chunks() / set_.names[0]));
    EXPECT_EQ(chunk_requests(), 0u);
}

// With no local chunks, every chunk is downloaded into the cache and the file is then reassembled
// from there.
TEST_F(Request, NothingLocalDownloadsThenReassembles) {
    serve_chunks(set_);
    std::string out;
    const auto path = request(&out);
    ASSERT_TRUE(path) << out;
    std::string expected;
    for (const auto& n : set_.names)
        expected += "Downloading " + n + ": " + chunk_url(n) + "\n\r  " + n + ":     0.0 /     0.0 MB (100%)\n";
    EXPECT_EQ(out, expected + reassembled_lines());
    EXPECT_EQ(read_file(model_file()), set_.whole);
    EXPECT_EQ(chunk_requests(), 3u);

    // The chunks stay in the cache; with the model file gone they are reused.
    fs::remove(model_file());
    // The cached chunks are complete, so the rebuild reads them and the request count stays at 3.
    EXPECT_TRUE(request(&out));
    EXPECT_EQ(out, reassembled_lines());
    EXPECT_EQ(chunk_requests(), 3u);
}

// Downloads are not allowed and no folder is complete, so both calls fail silently. They make no
// requests and do not even create the cache root.
TEST_F(Request, NothingLocalAndDownloadsNotAllowed) {
    put_package_chunks(set_, {0});
    serve_chunks(set_);
    capture();
    EXPECT_FALSE(voskar::ensure_model_ready());
    EXPECT_EQ(captured(), "");
    capture();
    EXPECT_FALSE(manager().get_model_file_path(false));
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(chunk_requests(), 0u);
    EXPECT_FALSE(fs::exists(cache_root_));
}

// A 404 on chunk 1 ends the request with the download error as the last line, and no model file is
// left.
TEST_F(Request, FailedDownloadEndsTheRequest) {
    serve_chunks(set_);
    Reply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    serve_chunk(set_.names[1], missing);
    std::string out;
    EXPECT_FALSE(request(&out));
    EXPECT_TRUE(out.ends_with("Failed to download model chunks: HTTP Error 404: Not Found\n")) << out;
    EXPECT_FALSE(fs::exists(model_file()));
}

// The stored digest does not match the chunks' joined bytes. The failed verification leads to
// exactly one more full pass with fresh downloads, so the output repeats twice, six requests are
// made, and no model file remains.
TEST_F(Request, WrongOriginalDigestMeansTwoPassesAndNoModelFile) {
    json m = set_.metadata;
    m["original_md5"] = std::string(32, '0');
    write_metadata(m);
    serve_chunks(set_);
    std::string out;
    EXPECT_FALSE(request(&out));
    std::string pass;
    for (const auto& n : set_.names)
        pass += "Downloading " + n + ": " + chunk_url(n) + "\n\r  " + n + ":     0.0 /     0.0 MB (100%)\n";
    pass += "Reassembling layersegmodel.enc from 3 chunks...\n";
    for (const auto& n : set_.names) pass += "  Assembled: " + n + "\n";
    pass += "Verifying model file integrity...\nWarning: MD5 mismatch. Expected " + std::string(32, '0') + ", got " +
            md5_hex(set_.whole) + "\nError: Reassembled file verification failed\n";
    EXPECT_EQ(out, pass + pass);
    EXPECT_EQ(chunk_requests(), 6u);
    EXPECT_FALSE(fs::exists(model_file()));
}

// Upper-casing chunk 0's stored digest makes the case-sensitive check fail, so reassembly stops at
// the first chunk.
TEST_F(Request, UpperCaseChunkDigestNeverMatches) {
    json m = set_.metadata;
    std::string digest = m["chunks"][0]["md5"];
    for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    m["chunks"][0]["md5"] = digest;
    write_metadata(m);
    put_package_chunks(set_);
    std::string out;
    EXPECT_FALSE(request(&out));
    EXPECT_EQ(out, "Reassembling layersegmodel.enc from 3 chunks...\n"
                   "Error: Chunk integrity check failed for layersegmodel.part000\n");
}

// Missing metadata is reported with its full path, and the request fails.
TEST_F(Request, NoMetadata) {
    fs::remove(manager().metadata_file);
    std::string out;
    EXPECT_FALSE(request(&out));
    EXPECT_EQ(out, "Error: Metadata file not found: " + manager().metadata_file.string() + "\n");
}

// Calling _reassemble_from directly skips the completeness check. The missing chunk 2 is found
// only mid-run, and the first two chunks stay in the model file.
TEST_F(Request, MissingChunkInTheFolderUsed) {
    put_package_chunks(set_);
    const auto metadata = manager()._load_metadata();
    ASSERT_TRUE(metadata);
    fs::remove(manager().package_chunks_dir / set_.names[2]);
    capture();
    EXPECT_FALSE(manager()._reassemble_from(manager().package_chunks_dir, *metadata));
    EXPECT_EQ(captured(), "Reassembling layersegmodel.enc from 3 chunks...\n  Assembled: layersegmodel.part000\n"
                          "  Assembled: layersegmodel.part001\nError: Chunk not found: " +
                              (manager().package_chunks_dir / set_.names[2]).string() + "\n");
    EXPECT_EQ(read_file(model_file()), set_.bodies[0] + set_.bodies[1]);
}

// A folder in place of chunk 1 fails when it is read, giving the general reassembly error. Unlike
// a missing chunk, this removes the partial model file.
TEST_F(Request, UnreadableChunkIsAnErrorDuringReassembly) {
    put_package_chunks(set_);
    fs::remove(manager().package_chunks_dir / set_.names[1]);
    fs::create_directories(manager().package_chunks_dir / set_.names[1]);
    const auto metadata = manager()._load_metadata();
    capture();
    EXPECT_FALSE(manager()._reassemble_from(manager().package_chunks_dir, *metadata));
    const std::string out = captured();
    EXPECT_TRUE(out.starts_with("Reassembling layersegmodel.enc from 3 chunks...\n  Assembled: layersegmodel.part000\n"
                                "Error during reassembly: "))
        << out;
    EXPECT_FALSE(fs::exists(model_file()));
}

// The KeyError escapes the request after the cache folder has been made, but the lock is released.
// A later request with good metadata therefore succeeds.
TEST_F(Request, MetadataWithoutOriginalFilenameRaisesAndFreesTheLock) {
    put_package_chunks(set_);
    json m = set_.metadata;
    m.erase("original_filename");
    write_metadata(m);
    capture();
    EXPECT_THROW(voskar::get_model_file_path(), quilmo::KeyError);
    EXPECT_EQ(captured(), "");
    EXPECT_TRUE(fs::is_directory(cache_root_ / "layersegmodel"));
    EXPECT_FALSE(fs::exists(model_file()));
    write_metadata(set_.metadata);
    std::string out;
    EXPECT_TRUE(request(&out));  // the lock is free again
}

// Chunks are served slowly (piece 1000, 20 ms pauses), so the second thread, started 30 ms later,
// arrives while the first is still building. Both get the same path, and only three requests are
// made.
TEST_F(Request, TwoThreadsAskingAtOnceGetTheSamePath) {
    Reply slow;
    slow.piece = 1000;
    slow.pause = std::chrono::milliseconds(20);
    serve_chunks(set_, slow);
    std::optional<Path> first, second;
    capture();
    std::thread a([&] { first = voskar::get_model_file_path(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::thread b([&] { second = voskar::get_model_file_path(); });
    a.join();
    b.join();
    const std::string out = captured();
    ASSERT_TRUE(first) << out;
    ASSERT_TRUE(second) << out;
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(chunk_requests(), 3u);  // built once
    // One request built the file, the other waited and verified it.
    EXPECT_TRUE(out.ends_with(reassembled_lines() + verified())) << out;
}

}  // namespace
}  // namespace voskar_test
