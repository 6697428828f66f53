// The download address and the chunk download, against a loopback HTTP server.

#include "VoskarFixture.h"
#include "quilmo/Errors.h"

namespace voskar_test {
namespace {

using nlohmann::json;
using voskar::ModelFileManager;

// 2^20 bytes. The progress texts divide byte counts by this, so MiB / 4 appears as 0.2 MB with one
// decimal.
constexpr std::size_t MiB = 1048576;

// ---- the download address --------------------------------------------------

class DownloadAddress : public VoskarTest {
protected:
    // Removes the closed-port address that the base fixture sets, so the address comes from the
    // manifest or the built-in default.
    void SetUp() override {
        VoskarTest::SetUp();
        set_env(voskar::MODEL_URL_ENV, nullptr);
    }
    void write_manifest(const std::string& text) { write_file(package_root_ / "extension.json", text); }
};

TEST_F(DownloadAddress, BuiltInDefaultEndsWithTheModelName) {
    const std::string url = voskar::DEFAULT_MODEL_DOWNLOAD_URL;
    // The address can still be checked even without a manifest or an environment value.
    EXPECT_TRUE(url.ends_with("/quilmo_ext_retinal_layer_segmentation/layersegmodel")) << url;
    EXPECT_EQ(voskar::_resolve_model_download_url(), url);
}

// A trimmed environment value wins over the manifest. A value of only blanks gives an empty
// address, while "" counts as unset and falls back to the manifest.
TEST_F(DownloadAddress, EnvironmentWinsAndIsTrimmed) {
    write_manifest(R"({"model_download_url": "http://manifest/x"})");
    set_env(voskar::MODEL_URL_ENV, "  http://env/models/layersegmodel \t");
    EXPECT_EQ(voskar::_resolve_model_download_url(), "http://env/models/layersegmodel");
    set_env(voskar::MODEL_URL_ENV, "   ");
    EXPECT_EQ(voskar::_resolve_model_download_url(), "");
    set_env(voskar::MODEL_URL_ENV, "");
    EXPECT_EQ(voskar::_resolve_model_download_url(), "http://manifest/x");
}

// In these cases a string value is trimmed and its trailing slash kept. Empty, null, false, 0,
// empty array or object, a missing key, invalid JSON, a non-object document and undecodable bytes
// all give the default. Only blanks give "", and the number 12 gives "12". No case may print
// anything.
TEST_F(DownloadAddress, ManifestValues) {
    const std::string def = voskar::DEFAULT_MODEL_DOWNLOAD_URL;
    const struct {
        std::string manifest;
        std::string expected;
    } cases[] = {
        {R"({"model_download_url": " http://m/layersegmodel/ "})", "http://m/layersegmodel/"},
        {R"({"model_download_url": ""})", def},
        {R"({"model_download_url": null})", def},
        {R"({"model_download_url": false})", def},
        {R"({"model_download_url": 0})", def},
        {R"({"model_download_url": []})", def},
        {R"({"model_download_url": {}})", def},
        {R"({"model_download_url": "   "})", ""},
        {R"({"model_download_url": 12})", "12"},
        {R"({"name": "x"})", def},
        {R"({not json)", def},
        {R"(["http://array"])", def},
        {"\xff\xfe", def},
    };
    for (const auto& c : cases) {
        write_manifest(c.manifest);
        capture();
        EXPECT_EQ(voskar::_resolve_model_download_url(), c.expected) << c.manifest;
        EXPECT_EQ(captured(), "");
    }
    // A folder named like the manifest cannot be read as a file, and the default must still come
    // back.
    fs::remove(package_root_ / "extension.json");
    fs::create_directories(package_root_ / "extension.json");
    EXPECT_EQ(voskar::_resolve_model_download_url(), def);
}

// ---- the progress text -----------------------------------------------------

TEST(ReportProgress, Texts) {
    // With a total, the text is "\r  name: done / total MB (pct%)": the sizes are one-decimal
    // numbers 8 characters wide and the percent is 3 wide. A newline follows when done reaches the
    // total, and 10 of 3 bytes gives 333%. With a total of 0 only done is shown, and 123456789012
    // bytes = 117737.6 MB overflows the width.
    const struct {
        std::int64_t done, total;
        std::string text;
    } cases[] = {
        {5 * MiB, 20 * MiB, "\r  f:     5.0 /    20.0 MB ( 25%)"},
        {20 * MiB, 20 * MiB, "\r  f:    20.0 /    20.0 MB (100%)\n"},
        {MiB / 4, MiB, "\r  f:     0.2 /     1.0 MB ( 25%)"},
        {3 * MiB / 4, MiB, "\r  f:     0.8 /     1.0 MB ( 75%)"},
        {10, 3, "\r  f:     0.0 /     0.0 MB (333%)\n"},
        {0, 0, "\r  f:     0.0 MB"},
        {40 * MiB, 0, "\r  f:    40.0 MB"},
        {123456789012, 0, "\r  f: 117737.6 MB"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        voskar::_report_progress("f", c.done, c.total);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    }
}

// ---- the chunk download ----------------------------------------------------

class Download : public VoskarTest {
protected:
    // Wraps _download_chunks in a stdout capture, so a test can compare everything the call
    // printed.
    bool download(std::string* out) {
        capture();
        const bool ok = manager()._download_chunks();
        *out = captured();
        return ok;
    }
    // chunks_dir is the cache chunk folder, and ".part" names the file that a download writes
    // before it is finished.
    Path cached(const std::string& name) { return manager().chunks_dir / name; }
    Path part(const std::string& name) { return manager().chunks_dir / (name + ".part"); }
    std::string downloading(const std::string& name) { return "Downloading " + name + ": " + chunk_url(name) + "\n"; }
};

// For a 1 MiB body with Content-Length, the expected texts come at 25, 50, 75 and 100 percent.
// Only the last one ends with a newline, and after success the .part file is gone.
TEST_F(Download, AnnouncedSizeGivesAProgressTextPerFivePercent) {
    const ChunkSet set = chunk_set_of({random_bytes(MiB, 7)});
    write_metadata(set.metadata);
    serve_chunks(set);
    std::string out;
    EXPECT_TRUE(download(&out));
    const std::string n = set.names[0];
    EXPECT_EQ(out, downloading(n) + "\r  " + n + ":     0.2 /     1.0 MB ( 25%)" + "\r  " + n +
                       ":     0.5 /     1.0 MB ( 50%)" + "\r  " + n + ":     0.8 /     1.0 MB ( 75%)" + "\r  " + n +
                       ":     1.0 /     1.0 MB (100%)\n");
    EXPECT_EQ(read_file(cached(n)), set.bodies[0]);
    EXPECT_FALSE(fs::exists(part(n)));
}

// The body arrives in 64 KiB pieces with 5 ms pauses. The count of texts stays at four, so
// progress does not depend on how the server splits the body.
TEST_F(Download, SlowReplyIsStillReadInFullBlocks) {
    const ChunkSet set = chunk_set_of({random_bytes(MiB, 8)});
    write_metadata(set.metadata);
    Reply slow;
    slow.piece = 65536;
    slow.pause = std::chrono::milliseconds(5);
    serve_chunks(set, slow);
    std::string out;
    EXPECT_TRUE(download(&out));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 4) << out;
    EXPECT_TRUE(out.ends_with("(100%)\n")) << out;
}

// Without Content-Length, a 50 MiB body gives texts at 20 and 40 MiB only: there is no 50 MiB text
// and no final newline.
TEST_F(Download, UnannouncedSizeGivesATextPer20MiB) {
    const ChunkSet set = chunk_set_of({random_bytes(50 * MiB, 9)});
    write_metadata(set.metadata);
    Reply no_length;
    no_length.content_length = false;
    serve_chunks(set, no_length);
    std::string out;
    EXPECT_TRUE(download(&out));
    const std::string n = set.names[0];
    EXPECT_EQ(out, downloading(n) + "\r  " + n + ":    20.0 MB" + "\r  " + n + ":    40.0 MB");
    EXPECT_EQ(md5_hex(read_file(cached(n))), md5_hex(set.bodies[0]));
}

// A chunked reply below 20 MiB prints nothing but the announce line for each chunk.
TEST_F(Download, SmallUnannouncedReplyGivesNoProgressText) {
    const ChunkSet set = chunk_set_of({random_bytes(300000, 10), random_bytes(5000, 11)});
    write_metadata(set.metadata);
    Reply chunked;
    chunked.chunked = true;
    chunked.piece = 70000;
    serve_chunks(set, chunked);
    std::string out;
    EXPECT_TRUE(download(&out));
    EXPECT_EQ(out, downloading(set.names[0]) + downloading(set.names[1]));
}

// Content-Length 0 prints no progress, like a missing length. The empty chunk is still written as
// an empty cache file.
TEST_F(Download, ContentLengthZeroCountsAsNoAnnouncedSize) {
    const ChunkSet set = chunk_set_of({""});
    write_metadata(set.metadata);
    serve_chunks(set);
    std::string out;
    EXPECT_TRUE(download(&out));
    EXPECT_EQ(out, downloading(set.names[0]));
    EXPECT_TRUE(fs::is_regular_file(cached(set.names[0])));
    EXPECT_EQ(fs::file_size(cached(set.names[0])), 0u);
}

// Trailing slashes in the address are reduced to one before the chunk name. There is one GET per
// chunk, in metadata order, each with the fixed user agent.
TEST_F(Download, RequestCarriesTheUserAgentAndOneSlash) {
    const ChunkSet set = make_chunk_set(2, 1000);
    write_metadata(set.metadata);
    serve_chunks(set);
    set_env(voskar::MODEL_URL_ENV, (server_->base_url() + "/models/layersegmodel///").c_str());
    std::string out;
    EXPECT_TRUE(download(&out)) << out;
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, "/models/layersegmodel/" + set.names[i]);
        EXPECT_EQ(requests[i].headers.at("user-agent"), "quilmo-ext-retinal-layer-segmentation");
    }
}

// Cached chunks whose digest matches are reported one line each and are never requested.
TEST_F(Download, EverythingCachedMeansNoRequest) {
    const ChunkSet set = make_chunk_set(3, 1000);
    write_metadata(set.metadata);
    put_cache_chunks(set);
    serve_chunks(set);
    std::string out;
    EXPECT_TRUE(download(&out));
    EXPECT_EQ(out, "  already cached: layersegmodel.part000\n  already cached: layersegmodel.part001\n"
                   "  already cached: layersegmodel.part002\n");
    EXPECT_TRUE(server_->requests().empty());
}

// Only the damaged chunk is fetched again. Its 1000 bytes show as 0.0 / 0.0 MB (100%), and chunk 0
// gets no request.
TEST_F(Download, CachedChunkWithAWrongDigestIsFetchedAgain) {
    const ChunkSet set = make_chunk_set(2, 1000);
    write_metadata(set.metadata);
    put_cache_chunks(set);
    write_file(cached(set.names[1]), "damaged");
    serve_chunks(set);
    std::string out;
    EXPECT_TRUE(download(&out));
    EXPECT_EQ(out, "  already cached: layersegmodel.part000\n" + downloading(set.names[1]) + "\r  " + set.names[1] +
                       ":     0.0 /     0.0 MB (100%)\n");
    EXPECT_EQ(read_file(cached(set.names[1])), set.bodies[1]);
    EXPECT_EQ(server_->count("/models/layersegmodel/" + set.names[0]), 0u);
}

// No metadata is written here, so the empty-address message proves that the address check runs
// first. The blank environment value also wins over the manifest address.
TEST_F(Download, EmptyAddressStopsBeforeAnythingElse) {
    set_env(voskar::MODEL_URL_ENV, "  ");
    write_file(package_root_ / "extension.json", R"({"model_download_url": "http://127.0.0.1:9/x"})");
    std::string out;
    EXPECT_FALSE(download(&out));
    EXPECT_EQ(out, "Model chunks are not bundled and no download URL is configured.\n");
}

TEST_F(Download, NoMetadata) {
    set_env(voskar::MODEL_URL_ENV, "http://127.0.0.1:9/x");
    std::string out;
    EXPECT_FALSE(download(&out));
    EXPECT_EQ(out, "Error: metadata file not found; cannot download model chunks.\n");
}

// An empty chunk list succeeds silently but still creates the cache chunk folder.
TEST_F(Download, EmptyChunkListCreatesTheFolderOnly) {
    write_metadata(json{{"chunks", json::array()}});
    set_env(voskar::MODEL_URL_ENV, "http://127.0.0.1:9/x");
    std::string out;
    EXPECT_TRUE(download(&out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::is_directory(manager().chunks_dir));
}

// A name must start with "layersegmodel." and be a plain file name. Only the refused names are
// listed, in a Python-style list: single quotes, double quotes around a name with ', and escapes
// for \, newlines and control bytes. In the second case "layersegmodel.ok" passes and is not
// listed.
TEST_F(Download, ForeignOrUnsafeNamesAreRefusedBeforeAnythingIsCreated) {
    const struct {
        std::vector<std::string> names;
        std::string listed;
    } cases[] = {
        {{"layersegmodel.part000", "other.part1"}, "['other.part1']"},
        {{"Layersegmodel.part0", "x", "layersegmodel.ok"}, "['Layersegmodel.part0', 'x']"},
        {{"layersegmodel./../../evil"}, "['layersegmodel./../../evil']"},
        {{"/tmp/layersegmodel.part0"}, "['/tmp/layersegmodel.part0']"},
        {{"../layersegmodel.part0"}, "['../layersegmodel.part0']"},
        {{"layersegmodel.a\\b"}, "['layersegmodel.a\\\\b']"},
        {{"layersegmodel.a\nb"}, "['layersegmodel.a\\nb']"},
        {{"layersegmodel.a\x01" "b"}, "['layersegmodel.a\\x01b']"},
        {{""}, "['']"},
        {{"it's.part0"}, "[\"it's.part0\"]"},
    };
    // The server is started but serves nothing, so any request would show up in requests().
    server_.emplace();
    set_env(voskar::MODEL_URL_ENV, (server_->base_url() + "/models/layersegmodel").c_str());
    for (const auto& c : cases) {
        json chunks = json::array();
        for (const auto& name : c.names) chunks.push_back({{"filename", name}, {"md5", md5_hex("")}});
        write_metadata(json{{"chunks", chunks}});
        std::string out;
        EXPECT_FALSE(download(&out));
        EXPECT_EQ(out, "Error: metadata lists chunks that do not belong to model 'layersegmodel': " + c.listed + "\n");
        // The cache root must not exist, so the name check runs before anything is created.
        EXPECT_FALSE(fs::exists(cache_root_)) << c.listed;
    }
    EXPECT_TRUE(server_->requests().empty());
}

// The wrong 13-byte body shows 100% and then fails its digest. Both the chunk and its .part file
// are removed, and chunk 1 is never requested.
TEST_F(Download, DigestMismatchDeletesTheChunkAndStops) {
    const ChunkSet set = make_chunk_set(2, 1000);
    write_metadata(set.metadata);
    serve_chunks(set);
    Reply wrong;
    wrong.body = "not the chunk";
    serve_chunk(set.names[0], wrong);
    std::string out;
    EXPECT_FALSE(download(&out));
    const std::string n = set.names[0];
    EXPECT_EQ(out, downloading(n) + "\r  " + n + ":     0.0 /     0.0 MB (100%)\nError: MD5 mismatch for " + n + "\n");
    EXPECT_FALSE(fs::exists(cached(n)));
    EXPECT_FALSE(fs::exists(part(n)));
    EXPECT_EQ(server_->count("/models/layersegmodel/" + set.names[1]), 0u);
}

// 600 KiB of 1 MiB is 614400 / 1048576 = 58.6%, shown as 58, so the percent is cut rather than
// rounded. The last text appears twice and has no newline before the error.
TEST_F(Download, ReplyShorterThanAnnouncedFailsTheDigest) {
    const ChunkSet set = chunk_set_of({random_bytes(MiB, 12)});
    write_metadata(set.metadata);
    Reply truncated;
    truncated.truncate_at = 600 * 1024;
    serve_chunks(set, truncated);
    std::string out;
    EXPECT_FALSE(download(&out));
    const std::string n = set.names[0];
    const std::string last = "\r  " + n + ":     0.6 /     1.0 MB ( 58%)";
    EXPECT_EQ(out, downloading(n) + "\r  " + n + ":     0.2 /     1.0 MB ( 25%)" + "\r  " + n +
                       ":     0.5 /     1.0 MB ( 50%)" + last + last + "Error: MD5 mismatch for " + n + "\n");
    EXPECT_FALSE(fs::exists(cached(n)));
    EXPECT_FALSE(fs::exists(part(n)));
}

// A reply that announces 1000 bytes and sends none prints a single 0% text, and the error follows
// on the same line.
TEST_F(Download, ReplyWithoutAnyOfItsAnnouncedBytes) {
    const ChunkSet set = chunk_set_of({random_bytes(1000, 15)});
    write_metadata(set.metadata);
    Reply empty;
    empty.truncate_at = 0;
    serve_chunks(set, empty);
    std::string out;
    EXPECT_FALSE(download(&out));
    const std::string n = set.names[0];
    EXPECT_EQ(out, downloading(n) + "\r  " + n + ":     0.0 /     0.0 MB (  0%)Error: MD5 mismatch for " + n + "\n");
    EXPECT_FALSE(fs::exists(cached(n)));
    EXPECT_FALSE(fs::exists(part(n)));
}

// A 404 on the second chunk keeps the finished first chunk and leaves no .part file. The failure
// text gives the status code and reason phrase.
TEST_F(Download, ErrorStatusLeavesNothingBehind) {
    const ChunkSet set = make_chunk_set(2, 1000);
    write_metadata(set.metadata);
    serve_chunks(set);
    Reply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "nothing here";
    serve_chunk(set.names[1], missing);
    std::string out;
    EXPECT_FALSE(download(&out));
    EXPECT_EQ(out, downloading(set.names[0]) + "\r  " + set.names[0] + ":     0.0 /     0.0 MB (100%)\n" +
                       downloading(set.names[1]) + "Failed to download model chunks: HTTP Error 404: Not Found\n");
    EXPECT_TRUE(fs::exists(cached(set.names[0])));  // completed earlier, kept
    EXPECT_FALSE(fs::exists(cached(set.names[1])));
    EXPECT_FALSE(fs::exists(part(set.names[1])));

    // A 500 without Content-Length must clean up the same way.
    Reply server_error;
    server_error.status = 500;
    server_error.reason = "Internal Server Error";
    server_error.content_length = false;
    serve_chunk(set.names[1], server_error);
    EXPECT_FALSE(download(&out));
    EXPECT_TRUE(out.ends_with("Failed to download model chunks: HTTP Error 500: Internal Server Error\n")) << out;
    EXPECT_FALSE(fs::exists(part(set.names[1])));
}

// The chunked body breaks after 300000 of 400000 bytes. Neither the cache file nor the .part file
// may remain.
TEST_F(Download, BrokenBodyRemovesThePartFile) {
    const ChunkSet set = chunk_set_of({random_bytes(400000, 13)});
    write_metadata(set.metadata);
    Reply broken;
    broken.chunked = true;
    broken.piece = 100000;
    broken.truncate_at = 300000;
    serve_chunks(set, broken);
    std::string out;
    EXPECT_FALSE(download(&out));
    EXPECT_TRUE(out.starts_with(downloading(set.names[0]) + "Failed to download model chunks: ")) << out;
    EXPECT_FALSE(fs::exists(cached(set.names[0])));
    EXPECT_FALSE(fs::exists(part(set.names[0])));
}

// A stale cached file is not replaced when the new body breaks, and the .part file of the failed
// attempt stays next to it.
TEST_F(Download, BrokenBodyOverAWrongCachedChunkKeepsBothFiles) {
    const ChunkSet set = chunk_set_of({random_bytes(400000, 14)});
    write_metadata(set.metadata);
    put_cache_chunks(set);
    write_file(cached(set.names[0]), "stale");
    Reply broken;
    broken.chunked = true;
    broken.piece = 100000;
    broken.truncate_at = 300000;
    serve_chunks(set, broken);
    std::string out;
    EXPECT_FALSE(download(&out));
    EXPECT_EQ(read_file(cached(set.names[0])), "stale");
    EXPECT_TRUE(fs::exists(part(set.names[0])));

    serve_chunks(set);  // the next call fetches the chunk again, through the same .part file
    EXPECT_TRUE(download(&out)) << out;
    EXPECT_EQ(read_file(cached(set.names[0])), set.bodies[0]);
    EXPECT_FALSE(fs::exists(part(set.names[0])));
}

// The inner scope destroys the server, so its port has nothing listening when the download runs.
TEST_F(Download, ConnectionRefused) {
    const ChunkSet set = make_chunk_set(1, 1000);
    write_metadata(set.metadata);
    int port;
    {
        LoopbackHttpServer closed;
        port = closed.port();
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/m";
    set_env(voskar::MODEL_URL_ENV, base.c_str());
    std::string out;
    EXPECT_FALSE(download(&out));
    EXPECT_TRUE(out.starts_with("Downloading " + set.names[0] + ": " + base + "/" + set.names[0] +
                                "\nFailed to download model chunks: "))
        << out;
    EXPECT_FALSE(fs::exists(part(set.names[0])));
}

// A Content-Length that is not a whole number fails the download and leaves no files.
TEST_F(Download, ContentLengthThatIsNotAnInteger) {
    const ChunkSet set = make_chunk_set(1, 1000);
    write_metadata(set.metadata);
    Reply odd;
    odd.content_length_text = "12abc";
    serve_chunks(set, odd);
    std::string out;
    EXPECT_FALSE(download(&out));
    EXPECT_NE(out.find("Failed to download model chunks: "), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(cached(set.names[0])));
    EXPECT_FALSE(fs::exists(part(set.names[0])));
}

// An ftp address, a file address pointing at a real copy of the chunk, and an address without a
// scheme are each refused with the same message. The ftp address even points at the live server's
// port, yet no request reaches it.
TEST_F(Download, OnlyHttpAndHttpsAreFetched) {
    const ChunkSet set = make_chunk_set(1, 1000);
    write_metadata(set.metadata);
    server_.emplace();
    for (const std::string& base : {"ftp://127.0.0.1:" + std::to_string(server_->port()) + "/m",
                                   "file://" + (root_ / "m").string(), "127.0.0.1:" + std::to_string(server_->port())}) {
        write_file(root_ / "m" / set.names[0], set.bodies[0]);
        set_env(voskar::MODEL_URL_ENV, base.c_str());
        std::string out;
        EXPECT_FALSE(download(&out));
        const std::string url = base + "/" + set.names[0];
        EXPECT_EQ(out, "Downloading " + set.names[0] + ": " + url +
                           "\nFailed to download model chunks: unsupported address (only http and https are fetched): " +
                           url + "\n");
        EXPECT_FALSE(fs::exists(cached(set.names[0])));
    }
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(Download, RedirectsStayWithinHttp) {
    const ChunkSet set = make_chunk_set(1, 1000);
    write_metadata(set.metadata);
    serve_chunks(set);
    Reply moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.body = "";
    moved.headers = {{"Location", "/elsewhere/" + set.names[0]}};
    serve_chunk(set.names[0], moved);
    Reply there;
    there.body = set.bodies[0];
    server_->set("/elsewhere/" + set.names[0], there);
    std::string out;
    EXPECT_TRUE(download(&out)) << out;
    EXPECT_EQ(read_file(cached(set.names[0])), set.bodies[0]);

    fs::remove(cached(set.names[0]));
    write_file(root_ / "secret", set.bodies[0]);
    moved.headers = {{"Location", "file://" + (root_ / "secret").string()}};
    serve_chunk(set.names[0], moved);
    EXPECT_FALSE(download(&out));
    EXPECT_NE(out.find("Failed to download model chunks: "), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(cached(set.names[0])));
    EXPECT_FALSE(fs::exists(part(set.names[0])));
}

// Without "md5" the chunk is fetched and kept, and the failure text is the key name in quotes.
TEST_F(Download, EntryWithoutDigestKeepsTheFetchedChunk) {
    const ChunkSet set = make_chunk_set(1, 1000);
    json m = set.metadata;
    m["chunks"][0].erase("md5");
    write_metadata(m);
    serve_chunks(set);
    std::string out;
    EXPECT_FALSE(download(&out));
    EXPECT_TRUE(out.ends_with("(100%)\nFailed to download model chunks: 'md5'\n")) << out;
    EXPECT_TRUE(fs::exists(cached(set.names[0])));
}

// Metadata without "chunks", or an entry without "filename", throws quilmo::KeyError out of
// _download_chunks instead of returning false. This happens before the cache root is created.
TEST_F(Download, MalformedChunkListReachesTheCaller) {
    write_metadata(json{{"original_size", 1}});
    set_env(voskar::MODEL_URL_ENV, "http://127.0.0.1:9/x");
    EXPECT_THROW(manager()._download_chunks(), quilmo::KeyError);
    write_metadata(json{{"chunks", json::array({json{{"md5", "x"}}})}});
    EXPECT_THROW(manager()._download_chunks(), quilmo::KeyError);
    EXPECT_FALSE(fs::exists(cache_root_));
}

TEST_F(Download, DownloadFileOnItsOwn) {
    server_.emplace();
    Reply r;
    r.body = "payload";
    server_->set("/f", r);
    const Path dest = root_ / "deep" / "er" / "f.bin";
    capture();
    voskar::_download_file(server_->base_url() + "/f", dest);
    EXPECT_EQ(captured(), "Downloading file: " + server_->base_url() + "/f\n\r  file:     0.0 /     0.0 MB (100%)\n");
    EXPECT_EQ(read_file(dest), "payload");
    capture();
    EXPECT_ANY_THROW(voskar::_download_file(server_->base_url() + "/missing", root_ / "m.bin", "thing"));
    EXPECT_EQ(captured(), "Downloading thing: " + server_->base_url() + "/missing\n");
    EXPECT_FALSE(fs::exists(root_ / "m.bin.part"));
}

}  // namespace
}  // namespace voskar_test
