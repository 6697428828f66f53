#pragma once
// Packs trained ONNX models into the plug-in's model folder:
//
//   model/layersegmodel_sparse.enc             the single-channel model, enciphered
//   model/chunks/layersegmodel.meta.json       chunk metadata of the full model
//   model/chunks/layersegmodel.enc.chunk000 ... the enciphered full model, cut in chunks
//
// The metadata is one JSON object: "original_filename" ("layersegmodel.enc"),
// "original_size" (bytes of the whole enciphered file), "original_md5" (its MD5,
// 32 lower-case hex digits), "total_chunks" and "chunks", an array of
// {"filename", "md5"} in concatenation order. Enciphering is deterministic
// (see ModelCipher.h), so the same models and key always give the same files.

#include <cstdint>
#include <string>
#include <vector>

namespace model_packager {

struct PackageOptions {
    std::string full_model_onnx;    // path of the full (three-channel) model, or empty to skip it
    std::string sparse_model_onnx;  // path of the sparse (one-channel) model, or empty to skip it
    std::string model_dir;          // the package's model folder, created when missing
    std::string access_key;         // the model access key of extension.json
    std::size_t chunk_size = 20u << 20;  // bytes per chunk (the last one may be shorter)
};

// Writes the files above (each through a temporary file renamed into place).
// Returns the paths written. Throws std::runtime_error or std::invalid_argument
// with the reason.
std::vector<std::string> package_models(const PackageOptions& options);

// MD5 of bytes as 32 lower-case hexadecimal digits.
std::string md5_hex(const std::vector<std::uint8_t>& bytes);

}  // namespace model_packager
