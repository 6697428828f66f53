// Reading speed of a raw volume: read_foct_file on a headerless 400 x 640 x 400
// float32 file, beside `cat file > /dev/null` over the same file in the same run.
// Goal: at least 0.8 of the rate of cat.
// Usage: bench_fileio [folder for the scratch file]

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quilmo/Parallel.h"
#include "quilmo/utils/FileIO_raw.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir(argc > 1 ? QString(argv[1]) + "/bench_fileio_XXXXXX" : QDir::tempPath() + "/bench_fileio_XXXXXX");
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder\n");
        return 1;
    }
    const std::string path = dir.filePath("volume.foct").toStdString();
    const std::size_t frames = 400, rows = 640, cols = 400, n = frames * rows * cols;
    {
        std::vector<float> plane(rows * cols);
        for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i % 1021);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        for (std::size_t k = 0; k < frames; ++k) std::fwrite(plane.data(), sizeof(float), plane.size(), f);
        std::fclose(f);
    }
    const double mb = n * sizeof(float) / 1e6;
    std::printf("file: %zu x %zu x %zu float32, %.1f MB, %zu threads\n", frames, rows, cols, mb,
                quilmo::hardware_threads());

    const std::string cat = "cat '" + path + "' > /dev/null";
    for (int round = 1; round <= 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cat.c_str()) != 0) return 1;
        const double cat_s = seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        auto vol = quilmo::utils::FileIO::read_foct_file(path);
        const double read_s = seconds_since(t0);
        if (!vol || vol->size() != n) return 1;

        std::printf("round %d: read_foct_file %8.1f MB/s (%.3f s)   cat %8.1f MB/s (%.3f s)   %.2f of cat's rate"
                    " (goal: at least 0.8)\n",
                    round, mb / read_s, read_s, mb / cat_s, cat_s, cat_s / read_s);
    }
    return 0;
}
