#pragma once
// Turns trained ONNX models into the files the package ships in its model/
// folder: the full model enciphered and cut into chunks described by
// chunks/layersegmodel.meta.json (the model file manager rebuilds
// layersegmodel.enc from them), and the single-channel model enciphered whole
// as layersegmodel_sparse.enc. Enciphering is deterministic (see
// ModelCipher.h), so the same models and key always give the same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace modelpackaging {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kFullModelName = "layersegmodel.enc";
inline constexpr const char* kSparseModelName = "layersegmodel_sparse.enc";
inline constexpr const char* kMetadataName = "layersegmodel.meta.json";
inline constexpr std::size_t kDefaultChunkSize = 64 * 1024;

struct Chunk {
    std::string filename;  // "layersegmodel.enc.000", "layersegmodel.enc.001", ...
    Bytes bytes;
};

struct ChunkedModel {
    Bytes whole;                // the enciphered model file
    std::vector<Chunk> chunks;  // consecutive pieces of `whole`, in order
    std::string metadata;       // the text of layersegmodel.meta.json
};

// MD5 digest as 32 lower-case hexadecimal digits.
std::string md5_hex(const Bytes& bytes);

// Enciphers `onnx` with `access_key` and cuts the result into chunks of
// `chunk_size` bytes (the last one shorter). The metadata names the whole
// file, its size and digest, the chunk count and each chunk with its digest.
// Throws std::invalid_argument for an empty model or a chunk size of 0.
ChunkedModel cut_into_chunks(const Bytes& onnx, const std::string& access_key,
                             std::size_t chunk_size = kDefaultChunkSize);

// Writes the package's model folder: <model_dir>/layersegmodel_sparse.enc and
// <model_dir>/chunks/ with the metadata and the chunk files. Chunk files of an
// earlier run that the new metadata does not name are removed. Every file is
// written to a temporary file and renamed into place.
void write_model_folder(const std::string& model_dir, const ChunkedModel& full, const Bytes& sparse_sealed);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

}  // namespace modelpackaging
