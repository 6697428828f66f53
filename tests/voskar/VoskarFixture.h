#pragma once
// Shared fixture of the model file manager tests: a temporary package root and
// cache root handed to the manager through its test seam, chunk sets made in
// code, and capture of standard output.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LoopbackHttpServer.h"
#include "Voskar.h"

namespace voskar_test {

namespace fs = std::filesystem;
using voskar::Path;

// MD5 of bytes as 32 lower-case hexadecimal digits (computed in the test).
std::string md5_hex(const std::string& bytes);
// Deterministic pseudo-random bytes.
std::string random_bytes(std::size_t size, unsigned seed);
std::string read_file(const Path& path);
void write_file(const Path& path, const std::string& bytes);
// Sets or (with nullptr) unsets an environment variable.
void set_env(const char* name, const char* value);

// A model file cut into chunks, with its metadata document.
struct ChunkSet {
    std::vector<std::string> names;
    std::vector<std::string> bodies;
    std::string whole;
    nlohmann::json metadata;
};

// `count` chunks of `size` bytes each (the last one `size / 2` bytes), named
// layersegmodel.part000, layersegmodel.part001, ...
ChunkSet make_chunk_set(std::size_t count, std::size_t size, unsigned seed = 1);
// A set with the given chunk contents, named as above.
ChunkSet chunk_set_of(std::vector<std::string> bodies);

class VoskarTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    voskar::ModelFileManager& manager() { return voskar::ModelFileManager::instance(); }

    // Writes the metadata document (or raw text) into the package chunk folder.
    void write_metadata(const nlohmann::json& metadata);
    void write_metadata_text(const std::string& text);
    // Chunk files of the set into the package or the cache chunk folder; an
    // index in `skip` is left out.
    void put_package_chunks(const ChunkSet& set, std::vector<std::size_t> skip = {});
    void put_cache_chunks(const ChunkSet& set, std::vector<std::size_t> skip = {});
    // Serves the set's chunks under /models/layersegmodel/<name> and points
    // QUILMO_EXT_MODEL_URL there.
    void serve_chunks(const ChunkSet& set, Reply base = {});
    // Replaces the reply for one chunk of the served set.
    void serve_chunk(const std::string& name, Reply reply);
    std::string chunk_url(const std::string& name) const;

    // Standard output of the code run between the two calls.
    void capture();
    std::string captured();

    Path root_;
    Path package_root_;
    Path cache_root_;
    std::optional<LoopbackHttpServer> server_;
};

}  // namespace voskar_test
