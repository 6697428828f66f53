/*
 * Prepares the packaged model files in memory and then writes them. cut_into_chunks enciphers the
 * full model once and slices the result into numbered chunks. It also builds JSON metadata with
 * the size and MD5 of the whole and of each chunk. write_model_folder then puts the chunks, the
 * metadata and the already enciphered sparse model into the folder. md5_hex, read_file and
 * write_file are the helpers both steps rely on.
 */
#include "ModelPackaging.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "ModelCipher.h"

namespace modelpackaging {

namespace fs = std::filesystem;

std::string md5_hex(const Bytes& bytes) {
    // unique_ptr frees the context on every path, including the throw below when any EVP step
    // fails.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        throw std::runtime_error("MD5 digest failed");
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

ChunkedModel cut_into_chunks(const Bytes& onnx, const std::string& access_key, std::size_t chunk_size) {
    if (onnx.empty()) throw std::invalid_argument("the model is empty");
    if (chunk_size == 0) throw std::invalid_argument("the chunk size must be at least one byte");
    ChunkedModel out;
    out.whole = modelutils::encipher_model(onnx, access_key);
    // Example: 45 enciphered bytes with a chunk_size of 20 give offsets 0, 20 and 40, chunks of
    // 20, 20 and 5 bytes, and suffixes .000, .001 and .002 after kFullModelName.
    for (std::size_t offset = 0, index = 0; offset < out.whole.size(); offset += chunk_size, ++index) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03zu", index);
        const auto end = std::min(offset + chunk_size, out.whole.size());
        out.chunks.push_back({std::string(kFullModelName) + suffix,
                              Bytes(out.whole.begin() + static_cast<std::ptrdiff_t>(offset),
                                    out.whole.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    nlohmann::ordered_json meta;
    meta["original_filename"] = kFullModelName;
    meta["original_size"] = out.whole.size();
    meta["original_md5"] = md5_hex(out.whole);
    meta["total_chunks"] = out.chunks.size();
    meta["chunks"] = nlohmann::ordered_json::array();
    for (const auto& c : out.chunks) meta["chunks"].push_back({{"filename", c.filename}, {"md5", md5_hex(c.bytes)}});
    out.metadata = meta.dump(2) + "\n";
    return out;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file sets eof but not bad, so only a real stream error is reported
    // here.
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    fs::rename(tmp, path);
}

void write_model_folder(const std::string& model_dir, const ChunkedModel& full, const Bytes& sparse_sealed) {
    const fs::path root(model_dir), chunks = root / "chunks";
    fs::create_directories(chunks);
    // Files in chunks that start with kFullModelName and a dot but are not in the new chunk list
    // are deleted before anything is written. A model that shrinks from four chunks to three
    // therefore leaves no stale .003 behind.
    for (const auto& entry : fs::directory_iterator(chunks)) {
        const std::string name = entry.path().filename().string();
        const bool ours = name.rfind(std::string(kFullModelName) + ".", 0) == 0;
        const bool named = std::any_of(full.chunks.begin(), full.chunks.end(),
                                       [&](const Chunk& c) { return c.filename == name; });
        if (ours && !named) fs::remove(entry.path());
    }
    // Chunks are written before the metadata that lists them, and the sparse model is written
    // last.
    for (const auto& c : full.chunks) write_file((chunks / c.filename).string(), c.bytes);
    write_file((chunks / kMetadataName).string(), Bytes(full.metadata.begin(), full.metadata.end()));
    write_file((root / kSparseModelName).string(), sparse_sealed);
}

}  // namespace modelpackaging
