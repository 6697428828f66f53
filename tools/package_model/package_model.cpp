// Packages the trained segmentation models for the plug-in.
//
// Usage:
//   quilmo_package_model --full FULL.onnx --sparse SPARSE.onnx
//                        --package PACKAGE_DIR [--chunk-size BYTES]
//
// PACKAGE_DIR is the plug-in's package folder: the model access key is read
// from its extension.json, and its model/ folder receives the enciphered
// single-channel model and the chunks of the enciphered full model.

#include <cstdio>
#include <exception>
#include <string>

#include "ModelCipher.h"
#include "ModelPackaging.h"
#include "SegmentationPipeline.h"

int main(int argc, char** argv) {
    try {
        std::string full, sparse, package;
        std::size_t chunk_size = modelpackaging::kDefaultChunkSize;
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string a = argv[i], v = argv[i + 1];
            if (a == "--full") full = v;
            else if (a == "--sparse") sparse = v;
            else if (a == "--package") package = v;
            else if (a == "--chunk-size") chunk_size = std::stoul(v);
            else {
                std::fprintf(stderr, "unknown argument: %s\n", a.c_str());
                return 2;
            }
        }
        if (full.empty() || sparse.empty() || package.empty()) {
            std::fprintf(stderr, "usage: quilmo_package_model --full FULL.onnx --sparse SPARSE.onnx "
                                 "--package PACKAGE_DIR [--chunk-size BYTES]\n");
            return 2;
        }
        const std::string key = segpipeline::model_access_key(package);
        const auto chunked = modelpackaging::cut_into_chunks(modelpackaging::read_file(full), key, chunk_size);
        const auto sparse_sealed = modelutils::encipher_model(modelpackaging::read_file(sparse), key);
        modelpackaging::write_model_folder(package + "/model", chunked, sparse_sealed);
        std::printf("%s: %zu bytes in %zu chunks; %s: %zu bytes\n", modelpackaging::kFullModelName,
                    chunked.whole.size(), chunked.chunks.size(), modelpackaging::kSparseModelName,
                    sparse_sealed.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quilmo_package_model: %s\n", e.what());
        return 1;
    }
}
