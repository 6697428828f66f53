/*
 * Provides the helpers and the fixture for the model file manager tests: MD5 hex digests,
 * repeatable pseudo-random bytes, whole-file reads and writes, environment edits, and chunk sets
 * built with their metadata document. SetUp makes a fresh temporary root and clears the download,
 * cache and proxy variables. It then points the download address at a closed port and hands the
 * package and cache roots to the manager. Tests then write metadata and chunks into the package
 * folder, the cache folder or the loopback server before they call the manager. TearDown resets
 * the manager, drops the server and deletes the temporary tree.
 */
#include "VoskarFixture.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace voskar_test {

// EVP_Digest puts `len` bytes into `md` (16 for MD5), and each byte becomes two lower-case hex
// digits, so the result has 32 characters. Empty input is hashed as well and gives a fixed digest.
std::string md5_hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < len; ++i) {
        // `hex` holds two digits plus the terminator, so "%02x" of one byte always fits.
        std::snprintf(hex, sizeof hex, "%02x", md[i]);
        out += hex;
    }
    return out;
}

// std::mt19937 is fully determined by its seed, so the same size and seed give the same bytes on
// every run. One draw is made per byte, and its low eight bits are kept.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

// Reads in binary mode so chunk bytes come back unchanged. A file that cannot be opened gives an
// empty string.
std::string read_file(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const Path& path, const std::string& bytes) {
    // Missing parent folders are made first, so a test can write into the cache chunk folder
    // before the manager has created it. trunc drops any earlier, longer content.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Passing nullptr removes the variable, which is not the same as setting it to "". The download
// address tests depend on that difference.
void set_env(const char* name, const char* value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// Chunk i is named with a three-digit zero-padded index, so index 7 gives "layersegmodel.part007".
// `whole` is the bodies joined in order. The metadata lists each name with its own MD5, plus the
// size, MD5 and count of the whole.
ChunkSet chunk_set_of(std::vector<std::string> bodies) {
    ChunkSet set;
    nlohmann::json chunks = nlohmann::json::array();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "layersegmodel.part%03zu", i);
        set.names.push_back(name);
        set.whole += bodies[i];
        chunks.push_back({{"filename", name}, {"md5", md5_hex(bodies[i])}});
    }
    // The bodies are moved only after the loop, because the loop still reads bodies[i].
    set.bodies = std::move(bodies);
    set.metadata = {{"original_filename", "layersegmodel.enc"},
                    {"original_size", set.whole.size()},
                    {"original_md5", md5_hex(set.whole)},
                    {"total_chunks", set.names.size()},
                    {"chunks", chunks}};
    return set;
}

// Every chunk except the last has `size` bytes, and the last has size / 2. For example, count 3
// and size 1000 give 1000, 1000 and 500 bytes. Chunk i uses seed*1000+i, so with the default seed
// 1 the chunks use seeds 1000, 1001 and 1002 and differ from each other. A count of 0 gives an
// empty set.
ChunkSet make_chunk_set(std::size_t count, std::size_t size, unsigned seed) {
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < count; ++i)
        bodies.push_back(random_bytes(i + 1 == count ? size / 2 : size, seed * 1000 + static_cast<unsigned>(i)));
    return chunk_set_of(std::move(bodies));
}

void VoskarTest::SetUp() {
    // mkdtemp rewrites the XXXXXX suffix in place, and the ASSERT stops the test if no folder
    // could be made.
    char tmpl[] = "/tmp/voskar-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    package_root_ = root_ / "package";
    cache_root_ = root_ / "cache";
    fs::create_directories(package_root_ / "model" / "chunks");
    // Clears every variable the code under test might read, so values from the surrounding shell
    // cannot reach it.
    for (const char* name : {voskar::MODEL_URL_ENV, voskar::MODEL_CACHE_DIR_ENV, "http_proxy", "https_proxy",
                             "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        set_env(name, nullptr);
    // A download that a test did not arrange meets a closed loopback port.
    set_env(voskar::MODEL_URL_ENV, "http://127.0.0.1:9/unexpected");
    // Both roots are given explicitly, so each test's package and cache folders live under its own
    // temporary root.
    voskar::ModelFileManager::reset_for_tests(package_root_, cache_root_);
}

void VoskarTest::TearDown() {
    // Called with no arguments, so the manager built for this test is dropped before its folders
    // are deleted.
    voskar::ModelFileManager::reset_for_tests();
    server_.reset();
    set_env(voskar::MODEL_URL_ENV, nullptr);
    set_env(voskar::MODEL_CACHE_DIR_ENV, nullptr);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    fs::remove_all(root_, ec);
}

void VoskarTest::write_metadata(const nlohmann::json& metadata) { write_metadata_text(metadata.dump(2)); }

void VoskarTest::write_metadata_text(const std::string& text) {
    write_file(package_root_ / "model" / "chunks" / "layersegmodel.meta.json", text);
}

// Indices in `skip` leave chunks out, so a test can simulate a chunk missing from the package
// folder.
void VoskarTest::put_package_chunks(const ChunkSet& set, std::vector<std::size_t> skip) {
    for (std::size_t i = 0; i < set.names.size(); ++i)
        if (std::find(skip.begin(), skip.end(), i) == skip.end())
            write_file(package_root_ / "model" / "chunks" / set.names[i], set.bodies[i]);
}

void VoskarTest::put_cache_chunks(const ChunkSet& set, std::vector<std::size_t> skip) {
    for (std::size_t i = 0; i < set.names.size(); ++i)
        if (std::find(skip.begin(), skip.end(), i) == skip.end())
            write_file(cache_root_ / "layersegmodel" / "chunks" / set.names[i], set.bodies[i]);
}

// The server is created on first use. Each chunk's reply copies `base`, such as a slow or
// truncated setting, and only the body is replaced. The address is set without a trailing slash,
// and the tests expect one "/" between it and each chunk name.
void VoskarTest::serve_chunks(const ChunkSet& set, Reply base) {
    if (!server_) server_.emplace();
    for (std::size_t i = 0; i < set.names.size(); ++i) {
        Reply r = base;
        r.body = set.bodies[i];
        serve_chunk(set.names[i], r);
    }
    set_env(voskar::MODEL_URL_ENV, (server_->base_url() + "/models/layersegmodel").c_str());
}

// Needs `server_` to exist already, from serve_chunks or an explicit emplace.
void VoskarTest::serve_chunk(const std::string& name, Reply reply) {
    server_->set("/models/layersegmodel/" + name, std::move(reply));
}

std::string VoskarTest::chunk_url(const std::string& name) const {
    return server_->base_url() + "/models/layersegmodel/" + name;
}

// capture() and captured() must be called as a pair, because gtest allows only one stdout capture
// at a time.
void VoskarTest::capture() { testing::internal::CaptureStdout(); }

std::string VoskarTest::captured() { return testing::internal::GetCapturedStdout(); }

}  // namespace voskar_test
