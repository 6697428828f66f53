/*
 * Tests that split an enciphered model into chunk files with a JSON index and write the model
 * folder. cut_into_chunks enciphers the model with the key, cuts the result into pieces of the
 * given size, and describes the whole and each piece with sizes and MD5 digests.
 * write_model_folder writes those chunks, the metadata and a separately enciphered sparse model
 * under one directory. A fixture gives each test its own temporary directory and removes it before
 * and after the test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ModelCipher.h"
#include "ModelPackaging.h"

namespace fs = std::filesystem;
using modelpackaging::Bytes;

namespace {

const std::string kKey = "4711";

// Stand-in model bytes: the packaging treats the model as opaque.
Bytes model_bytes(std::size_t n, std::uint8_t salt) {
    Bytes b(n);
    // Byte i comes from a fixed formula of i and salt, so two calls with the same arguments give
    // the same model.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + salt) ^ (i >> 7));
    return b;
}

class ModelPackaging : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep separate runs and separate tests out of each other's
        // folders. remove_all clears anything an earlier interrupted run left behind.
        dir_ = fs::temp_directory_path() /
               ("quilmo_packaging_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ModelPackaging, ChunksJoinToTheEncipheredModelAndTheMetadataDescribesThem) {
    const Bytes onnx = model_bytes(10000, 1);
    const auto packed = modelpackaging::cut_into_chunks(onnx, kKey, 4096);
    EXPECT_EQ(modelutils::decipher_model(packed.whole, kKey), onnx);

    // This is ceiling division. For example, a 10000-byte whole gives (10000 + 4095) / 4096 = 3
    // chunks, the last holding 1808 bytes.
    ASSERT_EQ(packed.chunks.size(), (packed.whole.size() + 4095) / 4096);
    Bytes joined;
    for (const auto& c : packed.chunks) joined.insert(joined.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(joined, packed.whole);

    const auto meta = nlohmann::json::parse(packed.metadata);
    EXPECT_EQ(meta.at("original_filename"), "layersegmodel.enc");
    EXPECT_EQ(meta.at("original_size"), packed.whole.size());
    EXPECT_EQ(meta.at("original_md5"), modelpackaging::md5_hex(packed.whole));
    EXPECT_EQ(meta.at("total_chunks"), packed.chunks.size());
    ASSERT_EQ(meta.at("chunks").size(), packed.chunks.size());
    for (std::size_t i = 0; i < packed.chunks.size(); ++i) {
        const auto& entry = meta.at("chunks")[i];
        // Each chunk entry has exactly two keys, filename and md5.
        EXPECT_EQ(entry.size(), 2u);
        EXPECT_EQ(entry.at("filename"), packed.chunks[i].filename);
        // rfind from position 0 only matches at the start, so this checks that the filename begins
        // with "layersegmodel.".
        EXPECT_EQ(entry.at("filename").get<std::string>().rfind("layersegmodel.", 0), 0u);
        EXPECT_EQ(entry.at("md5"), modelpackaging::md5_hex(packed.chunks[i].bytes));
    }
    // RFC 1321 test vector: the digests are lower-case hexadecimal.
    EXPECT_EQ(modelpackaging::md5_hex(Bytes{'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(ModelPackaging, TheSameModelAndKeyGiveTheSameFilesAndStaleChunksGo) {
    const Bytes full = model_bytes(9000, 2), sparse = model_bytes(3000, 3);
    // Writes both models into the same directory and returns every regular file as a path relative
    // to dir_ with its bytes. The list is sorted so that separate runs compare equal.
    const auto write = [&](std::size_t chunk_size) {
        modelpackaging::write_model_folder(dir_.string(), modelpackaging::cut_into_chunks(full, kKey, chunk_size),
                                           modelutils::encipher_model(sparse, kKey));
        std::vector<std::pair<std::string, Bytes>> files;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.is_regular_file())
                files.emplace_back(fs::relative(e.path(), dir_).string(),
                                   modelpackaging::read_file(e.path().string()));
        std::sort(files.begin(), files.end());
        return files;
    };
    // The first write uses 1000-byte chunks and leaves more chunk files, so the later 4000-byte
    // writes must remove the extra ones for the listing to match.
    const auto small = write(1000);
    const auto large = write(4000);
    // A repeated identical write must give byte-identical files, so the output depends only on the
    // model, key and chunk size.
    EXPECT_EQ(write(4000), large);
    // Only the metadata, the chunks it names and the sparse model remain.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : large) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"chunks/layersegmodel.enc.000", "chunks/layersegmodel.enc.001",
                                               "chunks/layersegmodel.enc.002", "chunks/layersegmodel.meta.json",
                                               "layersegmodel_sparse.enc"}));
    EXPECT_GT(small.size(), large.size());
    EXPECT_EQ(modelutils::decipher_model(modelpackaging::read_file((dir_ / "layersegmodel_sparse.enc").string()), kKey),
              sparse);
    // A different key must change the enciphered bytes; both calls use the default chunk size.
    EXPECT_NE(modelpackaging::cut_into_chunks(full, "4712").whole, modelpackaging::cut_into_chunks(full, kKey).whole);
}

}  // namespace
