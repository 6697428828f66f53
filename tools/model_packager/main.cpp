// model_packager: writes the package's model folder from trained ONNX models.
//
//   model_packager --settings <package>/extension.json --out <package>/model
//                  [--full full.onnx] [--sparse sparse.onnx] [--chunk-mib N]
//
// The access key is read from the settings file ("model_access_key").

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "ModelPackager.h"
#include "SegmentationPipeline.h"

// Reads flag and value pairs into PackageOptions, takes the model access key from the folder that
// holds the settings file, runs package_models and prints each path written. Bad usage returns 2,
// an error thrown while packaging returns 1 with its message, and success returns 0.
int main(int argc, char** argv) {
    model_packager::PackageOptions o;
    std::string settings;
    // Arguments are taken in pairs. A trailing flag without a value falls outside the loop and is
    // caught by the odd-count test below.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--settings") settings = value;
        else if (flag == "--out") o.model_dir = value;
        else if (flag == "--full") o.full_model_onnx = value;
        else if (flag == "--sparse") o.sparse_model_onnx = value;
        else if (flag == "--chunk-mib") o.chunk_size = std::stoul(value) << 20;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    if (argc % 2 == 0 || settings.empty() || o.model_dir.empty()) {
        std::fprintf(stderr,
                     "usage: %s --settings extension.json --out model-folder [--full a.onnx] [--sparse b.onnx] "
                     "[--chunk-mib N]\n",
                     argv[0]);
        return 2;
    }
    try {
        // model_access_key receives the folder of the settings file, not the file itself:
        // pkg/extension.json gives pkg.
        o.access_key = segpipeline::model_access_key(std::filesystem::path(settings).parent_path().string());
        for (const auto& path : model_packager::package_models(o)) std::printf("wrote %s\n", path.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "model_packager: %s\n", e.what());
        return 1;
    }
}
