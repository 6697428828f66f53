/*
 * Enciphers the sparse and full ONNX models with the access key and writes them into the model
 * folder. The sparse model goes out as one file; the full model goes out as numbered chunks plus a
 * JSON file giving the size and MD5 of the whole and the name and MD5 of each chunk. Every file
 * passes through write_file, so it is written beside its target first and then renamed over it.
 * package_models collects the paths in the order written and returns them, and md5_hex supplies
 * every digest in the metadata.
 */
#include "ModelPackager.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "ModelCipher.h"

namespace model_packager {

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    // The temporary name is the target plus ".tmp" in the same folder; a failing fs::rename throws
    // std::filesystem::filesystem_error to the caller.
    const fs::path tmp = path.string() + ".tmp";
    {
        // The stream lives in its own block so that it is flushed and closed before the rename
        // below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) throw std::runtime_error("Cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

}  // namespace

std::string md5_hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    static const char* hex = "0123456789abcdef";
    std::string out;
    // EVP_Digest sets length to the digest size, 16 for MD5, and each byte becomes two hex digits
    // with the high nibble first, so 0x3a gives "3a".
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::vector<std::string> package_models(const PackageOptions& o) {
    if (o.model_dir.empty()) throw std::invalid_argument("No model folder given");
    if (o.chunk_size == 0) throw std::invalid_argument("The chunk size must be at least one byte");
    std::vector<std::string> written;
    const fs::path dir(o.model_dir);
    // The folder must exist before any write_file call, because the temporary files are created
    // inside it.
    fs::create_directories(dir);
    if (!o.sparse_model_onnx.empty()) {
        const auto sealed = modelutils::encipher_model(read_file(o.sparse_model_onnx), o.access_key);
        const fs::path path = dir / "layersegmodel_sparse.enc";
        write_file(path, sealed.data(), sealed.size());
        written.push_back(path.string());
    }
    if (!o.full_model_onnx.empty()) {
        const auto sealed = modelutils::encipher_model(read_file(o.full_model_onnx), o.access_key);
        const fs::path chunks = dir / "chunks";
        fs::create_directories(chunks);
        nlohmann::ordered_json meta;
        meta["original_filename"] = "layersegmodel.enc";
        meta["original_size"] = sealed.size();
        meta["original_md5"] = md5_hex(sealed);
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        std::size_t index = 0;
        // Example: a 50 MiB sealed model with the default 20 MiB chunk size gives chunks of 20, 20
        // and 10 MiB named chunk000, chunk001 and chunk002. A zero-length sealed model would give
        // no chunks and an empty list.
        for (std::size_t start = 0; start < sealed.size(); start += o.chunk_size, ++index) {
            const std::size_t n = std::min(o.chunk_size, sealed.size() - start);
            char name[64];
            std::snprintf(name, sizeof(name), "layersegmodel.enc.chunk%03zu", index);
            const std::vector<std::uint8_t> piece(sealed.begin() + static_cast<std::ptrdiff_t>(start),
                                                  sealed.begin() + static_cast<std::ptrdiff_t>(start + n));
            write_file(chunks / name, piece.data(), piece.size());
            written.push_back((chunks / name).string());
            list.push_back({{"filename", name}, {"md5", md5_hex(piece)}});
        }
        meta["total_chunks"] = list.size();
        meta["chunks"] = std::move(list);
        // The metadata is written only after all chunks. ordered_json keeps the keys in the order
        // they were set above.
        const std::string text = meta.dump(2) + "\n";
        const fs::path path = chunks / "layersegmodel.meta.json";
        write_file(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        written.push_back(path.string());
    }
    return written;
}

}  // namespace model_packager
