/*
 * Checks that model_packager::package_models enciphers the sparse model into one file and the full
 * model into size-capped chunks described by a JSON metadata file. It also checks that a second
 * packing with the same options rewrites byte-identical files at the same paths. Each chunk's
 * listed MD5, and the whole's size and MD5, are recomputed from the files on disk. The joined
 * chunks must decipher back to the full model.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "ModelCipher.h"
#include "ModelPackager.h"
#include "OnnxWriter.h"
#include "TestModels.h"

namespace fs = std::filesystem;

namespace {
// Reads a whole file as bytes; a file that cannot be opened reads as empty.
std::vector<std::uint8_t> read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(ModelPackager, WritesSparseModelChunksAndMetadataReproducibly) {
    // The process id gives each test process its own folder under the temporary directory.
    const fs::path dir = fs::temp_directory_path() / ("quilmo_packager_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The two models differ, so if the full and sparse outputs were swapped, the decipher checks
    // would fail.
    const auto full = testmodels::intensity_model(3, 1), sparse = testmodels::intensity_model(1, 0);
    onnx_writer::save(full, (dir / "full.onnx").string());
    onnx_writer::save(sparse, (dir / "sparse.onnx").string());

    model_packager::PackageOptions o;
    o.full_model_onnx = (dir / "full.onnx").string();
    o.sparse_model_onnx = (dir / "sparse.onnx").string();
    o.model_dir = (dir / "model").string();
    o.access_key = "9753";
    o.chunk_size = 100;
    const auto written = model_packager::package_models(o);
    EXPECT_EQ(modelutils::decipher_model(read(dir / "model" / "layersegmodel_sparse.enc"), "9753"), sparse);

    std::ifstream meta_file(dir / "model" / "chunks" / "layersegmodel.meta.json");
    const auto meta = nlohmann::json::parse(meta_file);
    EXPECT_EQ(meta.at("original_filename"), "layersegmodel.enc");
    const auto& chunks = meta.at("chunks");
    EXPECT_EQ(meta.at("total_chunks").get<std::size_t>(), chunks.size());
    // Chunks are joined in the order the metadata lists them, and that order must rebuild the
    // enciphered file exactly.
    std::vector<std::uint8_t> whole;
    for (const auto& chunk : chunks) {
        const std::string name = chunk.at("filename");
        EXPECT_EQ(name.rfind("layersegmodel.", 0), 0u);
        const auto bytes = read(dir / "model" / "chunks" / name);
        EXPECT_LE(bytes.size(), 100u);
        EXPECT_EQ(chunk.at("md5"), model_packager::md5_hex(bytes));
        whole.insert(whole.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(meta.at("original_size").get<std::size_t>(), whole.size());
    EXPECT_EQ(meta.at("original_md5"), model_packager::md5_hex(whole));
    EXPECT_EQ(modelutils::decipher_model(whole, "9753"), full);

    // Packing again gives the very same files.
    std::vector<std::vector<std::uint8_t>> first;
    // The bytes are captured before repacking, because the second call writes to the same paths.
    for (const auto& p : written) first.push_back(read(p));
    const auto again = model_packager::package_models(o);
    ASSERT_EQ(again, written);
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(read(again[i]), first[i]) << again[i];

    // The digest of empty input must match its fixed hex value, in lowercase.
    EXPECT_EQ(model_packager::md5_hex({}), "d41d8cd98f00b204e9800998ecf8427e");
    o.full_model_onnx = (dir / "missing.onnx").string();
    // When the full model's input file is missing, packing must fail with runtime_error.
    EXPECT_THROW(model_packager::package_models(o), std::runtime_error);
    fs::remove_all(dir);
}
