// Chunk metadata, file digests, verification of the model file, chunk folder tests.

#include "VoskarFixture.h"
#include "quilmo/Errors.h"

namespace voskar_test {
namespace {

using nlohmann::json;
using voskar::ChunkMetadata;
using voskar::ModelFileManager;

class Metadata : public VoskarTest {};

// Each case overwrites the same file "f", so every digest covers only that case's bytes. The empty
// case checks that a zero-length file still gives a full 32-character lowercase hex digest.
TEST_F(Metadata, Md5OfKnownContents) {
    const struct {
        std::string bytes;
        std::string md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const auto& c : cases) {
        write_file(root_ / "f", c.bytes);
        EXPECT_EQ(ModelFileManager::_calculate_md5(root_ / "f"), c.md5);
    }
    // 3 * 1048576 + 17 = 3145745 bytes: several megabytes plus an odd tail, so a reader working in
    // fixed blocks would end on a short final block. md5_hex supplies the reference digest for the
    // same bytes.
    const std::string big = random_bytes(3 * 1048576 + 17, 5);
    write_file(root_ / "big", big);
    EXPECT_EQ(ModelFileManager::_calculate_md5(root_ / "big"), md5_hex(big));
}

// The first call names a path that does not exist and must raise FileNotFoundError. The second
// passes a folder where a file is expected and must raise quilmo::OSError.
TEST_F(Metadata, Md5OfAMissingFileRaises) {
    EXPECT_THROW(ModelFileManager::_calculate_md5(root_ / "absent"), quilmo::FileNotFoundError);
    EXPECT_THROW(ModelFileManager::_calculate_md5(root_), quilmo::OSError);
}

// capture() starts collecting printed output and captured() returns it. A missing metadata file is
// a normal state: the result is empty and nothing is printed.
TEST_F(Metadata, AbsentFileGivesNothingSilently) {
    capture();
    EXPECT_FALSE(manager()._load_metadata());
    EXPECT_EQ(captured(), "");
}

// Each text is either not JSON at all or JSON that is not an object. Each one must give no
// metadata and exactly one line of output. That line must begin with the warning prefix (rfind at
// position 0) and contain one newline.
TEST_F(Metadata, UnusableDocumentsGiveOneWarning) {
    const std::string cases[] = {"", "[1, 2]", "{not json", "\"text\"", "42", "true"};
    for (const auto& text : cases) {
        write_metadata_text(text);
        capture();
        EXPECT_FALSE(manager()._load_metadata()) << text;
        const std::string out = captured();
        EXPECT_EQ(out.rfind("Warning: Failed to load metadata: ", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    // An empty array is loaded once more to check that the warning text contains "object", the
    // type the loader expects.
    write_metadata_text("[]");
    capture();
    manager()._load_metadata();
    EXPECT_NE(captured().find("object"), std::string::npos);
}

// JSON null is treated like an absent file, not like the other non-objects: there is no result and
// no warning.
TEST_F(Metadata, NullDocumentGivesNothingSilently) {
    write_metadata_text("null");
    capture();
    EXPECT_FALSE(manager()._load_metadata());
    EXPECT_EQ(captured(), "");
}

// A folder at the metadata path exists but cannot be read as a file, so loading gives the same
// one-line warning instead of staying silent.
TEST_F(Metadata, FolderInPlaceOfTheFileWarns) {
    fs::create_directories(manager().metadata_file);
    capture();
    EXPECT_FALSE(manager()._load_metadata());
    EXPECT_EQ(captured().rfind("Warning: Failed to load metadata: ", 0), 0u);
}

// An empty object is accepted as metadata. Missing keys show up only when they are read: at() and
// chunks() then raise KeyError.
TEST_F(Metadata, ObjectWithoutKeysIsMetadata) {
    write_metadata_text("{}");
    const auto m = manager()._load_metadata();
    ASSERT_TRUE(m);
    EXPECT_THROW(m->at("original_size"), quilmo::KeyError);
    EXPECT_THROW(m->chunks(), quilmo::KeyError);
}

// The constructor does not check fields. text() renders the number 3 as "3", and each chunk entry
// is checked only when its fields are read.
TEST_F(Metadata, ValuesAreReadWhenNeeded) {
    const ChunkMetadata m(json{{"original_filename", "x.enc"},
                               {"total_chunks", 3},
                               {"chunks", json::array({json{{"filename", 5}}, json::array(), json{{"md5", "a"}}})}});
    EXPECT_EQ(m.text("original_filename"), "x.enc");
    EXPECT_EQ(m.text("total_chunks"), "3");
    const auto entries = m.chunks();
    ASSERT_EQ(entries.size(), 3u);
    // A numeric filename and an entry that is an array both raise TypeError. An object with no
    // "filename" key raises KeyError instead.
    EXPECT_THROW(entries[0].filename(), quilmo::TypeError);
    EXPECT_THROW(entries[1].filename(), quilmo::TypeError);
    EXPECT_THROW(entries[2].filename(), quilmo::KeyError);
    // Digest comparison is exact and case-sensitive: "a" matches "a" but not "A".
    EXPECT_FALSE(entries[2].md5_matches("A"));
    EXPECT_TRUE(entries[2].md5_matches("a"));
    // A non-array "chunks" fails only when chunks() is called. A document that is not an object
    // fails in the constructor itself.
    EXPECT_THROW(ChunkMetadata(json{{"chunks", 7}}).chunks(), quilmo::TypeError);
    EXPECT_THROW(ChunkMetadata(json::array()), quilmo::TypeError);
}

// ---- verification ----------------------------------------------------------

class Verification : public VoskarTest {
protected:
    // Each test gets 5000 bytes from random_bytes with seed 3, plus metadata whose size and digest
    // describe those bytes exactly. Each test writes or alters the model file itself.
    void SetUp() override {
        VoskarTest::SetUp();
        bytes_ = random_bytes(5000, 3);
        metadata_ = {{"original_size", bytes_.size()}, {"original_md5", md5_hex(bytes_)}};
    }
    // Runs verification with output captured and returns the printed text through out, so a test
    // can check both the result and the exact lines.
    bool verify(const json& metadata, std::string* out) {
        capture();
        const bool ok = manager()._verify_reassembled_file(ChunkMetadata(metadata));
        *out = captured();
        return ok;
    }
    std::string bytes_;
    json metadata_;
};

// With no model file, verification fails before reading any key. That is why an empty object
// raises nothing here and nothing is printed.
TEST_F(Verification, AbsentModelFileIsFalseWithoutReadingKeys) {
    std::string out;
    EXPECT_FALSE(verify(json::object(), &out));
    EXPECT_EQ(out, "");
}

// A file that matches both size and digest prints the progress line and the success line, and
// returns true.
TEST_F(Verification, GoodFile) {
    write_file(manager().model_file, bytes_);
    std::string out;
    EXPECT_TRUE(verify(metadata_, &out));
    EXPECT_EQ(out, "Verifying model file integrity...\nModel file verification successful!\n");
}

// One extra byte gives 5001 bytes against the expected 5000. The size check fails first, so only
// the size warning appears and there is no "Verifying" line.
TEST_F(Verification, SizeMismatchStopsBeforeTheDigest) {
    write_file(manager().model_file, bytes_ + "x");
    std::string out;
    EXPECT_FALSE(verify(metadata_, &out));
    EXPECT_EQ(out, "Warning: File size mismatch. Expected 5000, got 5001\n");

    // The size stored as the string "5001" is still rejected for a 5001-byte file, even though the
    // warning prints both sides as 5001. A string size does not compare equal to the numeric file
    // size.
    json as_text = metadata_;
    as_text["original_size"] = "5001";
    EXPECT_FALSE(verify(as_text, &out));
    EXPECT_EQ(out, "Warning: File size mismatch. Expected 5001, got 5001\n");

    // A size stored as a JSON number with a fraction part compares by value.
    write_file(manager().model_file, bytes_);
    json as_float = metadata_;
    as_float["original_size"] = 5000.0;
    EXPECT_TRUE(verify(as_float, &out)) << out;
}

// Flipping the low bit of byte 10 keeps the size at 5000. The size check passes and the digest
// check fails, printing the progress line and then both digests.
TEST_F(Verification, DigestMismatchGivesTwoLines) {
    std::string other = bytes_;
    other[10] ^= 1;
    write_file(manager().model_file, other);
    std::string out;
    EXPECT_FALSE(verify(metadata_, &out));
    EXPECT_EQ(out, "Verifying model file integrity...\nWarning: MD5 mismatch. Expected " + md5_hex(bytes_) + ", got " +
                       md5_hex(other) + "\n");
}

// The stored digest is the right one, but in upper case. The computed digest is lowercase and the
// comparison is exact, so verification fails.
TEST_F(Verification, UpperCaseDigestNeverMatches) {
    write_file(manager().model_file, bytes_);
    json upper = metadata_;
    std::string digest = md5_hex(bytes_);
    for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper["original_md5"] = digest;
    std::string out;
    EXPECT_FALSE(verify(upper, &out));
    EXPECT_EQ(out, "Verifying model file integrity...\nWarning: MD5 mismatch. Expected " + digest + ", got " +
                       md5_hex(bytes_) + "\n");
}

// The order of key reads: without "original_size", the KeyError names that key before anything is
// printed. Without "original_md5", the size check passes and the progress line prints before the
// missing digest key raises.
TEST_F(Verification, MissingKeysRaise) {
    write_file(manager().model_file, bytes_);
    capture();
    try {
        manager()._verify_reassembled_file(ChunkMetadata(json{{"original_md5", "x"}}));
        ADD_FAILURE() << "no error";
    } catch (const quilmo::KeyError& e) {
        EXPECT_EQ(e.key(), "original_size");
    }
    EXPECT_EQ(captured(), "");
    capture();
    EXPECT_THROW(manager()._verify_reassembled_file(ChunkMetadata(json{{"original_size", bytes_.size()}})),
                 quilmo::KeyError);
    EXPECT_EQ(captured(), "Verifying model file integrity...\n");
}

// ---- folder tests ----------------------------------------------------------

class Folders : public VoskarTest {
protected:
    // Each test starts from a three-chunk set with its metadata written. Tests then place chunks
    // in the package folder, the cache folder, or both. A list such as {1} leaves out the chunk
    // with that index.
    void SetUp() override {
        VoskarTest::SetUp();
        set_ = make_chunk_set(3, 100);
        write_metadata(set_.metadata);
    }
    ChunkSet set_;
};

// When both folders are complete, the package folder is chosen. The free function
// has_bundled_chunks() agrees with the manager's method.
TEST_F(Folders, PackageCompleteWinsOverCache) {
    put_package_chunks(set_);
    put_cache_chunks(set_);
    EXPECT_TRUE(manager().has_bundled_chunks());
    EXPECT_TRUE(voskar::has_bundled_chunks());
    EXPECT_EQ(manager()._local_chunks_dir(), manager().package_chunks_dir);
}

// Leaving out chunk 1 makes the package folder incomplete, so the complete cache folder is chosen
// instead.
TEST_F(Folders, PackageIncompleteCacheComplete) {
    put_package_chunks(set_, {1});
    put_cache_chunks(set_);
    EXPECT_FALSE(manager().has_bundled_chunks());
    EXPECT_EQ(manager()._local_chunks_dir(), manager().chunks_dir);
}

// Each folder lacks a different chunk. Together they hold all three, but chunks are never combined
// across folders, so no folder is chosen.
TEST_F(Folders, NeitherComplete) {
    put_package_chunks(set_, {0});
    put_cache_chunks(set_, {2});
    EXPECT_FALSE(manager()._local_chunks_dir());
}

// A folder under a chunk's name counts as missing: the name must lead to a file, not just to any
// existing path.
TEST_F(Folders, AFolderInPlaceOfAChunkMakesTheFolderIncomplete) {
    put_package_chunks(set_, {2});
    fs::create_directories(manager().package_chunks_dir / set_.names[2]);
    EXPECT_FALSE(manager().has_bundled_chunks());
    EXPECT_FALSE(manager()._local_chunks_dir());
}

// A symbolic link to a regular file is followed, so the linked chunk counts as present.
TEST_F(Folders, SymbolicLinksAreFollowed) {
    put_package_chunks(set_, {1});
    write_file(root_ / "elsewhere", set_.bodies[1]);
    fs::create_symlink(root_ / "elsewhere", manager().package_chunks_dir / set_.names[1]);
    EXPECT_TRUE(manager().has_bundled_chunks());
}

// An empty chunk list makes the package folder complete and chosen, even though no chunk was
// placed in it.
TEST_F(Folders, EmptyChunkListIsComplete) {
    json m = set_.metadata;
    m["chunks"] = json::array();
    write_metadata(m);
    EXPECT_TRUE(manager().has_bundled_chunks());
    EXPECT_EQ(manager()._local_chunks_dir(), manager().package_chunks_dir);
}

// Without metadata there is no chunk list to check against, so neither folder counts as complete.
TEST_F(Folders, NoMetadata) {
    fs::remove(manager().metadata_file);
    EXPECT_FALSE(manager().has_bundled_chunks());
    EXPECT_FALSE(manager()._local_chunks_dir());
}

// The first chunk's name is changed to step one folder up. The file it points to and the other
// chunks all exist, yet the folder still counts as incomplete.
TEST_F(Folders, NamesThatAreNotPlainFileNamesAreNeverLookedUp) {
    // A file reachable through "../" exists, but such a name counts as missing.
    write_file(manager().package_model_dir / "layersegmodel.part000", set_.bodies[0]);
    json m = set_.metadata;
    m["chunks"][0]["filename"] = "../layersegmodel.part000";
    write_metadata(m);
    put_package_chunks(set_, {0});
    EXPECT_FALSE(manager().has_bundled_chunks());
    EXPECT_FALSE(manager()._local_chunks_dir());
}

// Malformed chunk lists raise instead of being treated as incomplete, from both folder checks: an
// entry with no "filename" raises KeyError, and a non-array list raises TypeError.
TEST_F(Folders, MalformedChunkListsRaise) {
    write_metadata(json{{"chunks", json::array({json{{"md5", "x"}}})}});
    EXPECT_THROW(manager()._local_chunks_dir(), quilmo::KeyError);
    EXPECT_THROW(manager().has_bundled_chunks(), quilmo::KeyError);
    write_metadata(json{{"chunks", 5}});
    EXPECT_THROW(manager()._local_chunks_dir(), quilmo::TypeError);
    EXPECT_THROW(manager().has_bundled_chunks(), quilmo::TypeError);
}

}  // namespace
}  // namespace voskar_test
