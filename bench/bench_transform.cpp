// Permutation plus flip of a displayed volume (one pass) beside a plain
// memcpy of the same volume, on the volume size the tool meets in practice.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "FundavoTransform.h"

namespace {

// Keeps the compiler from dropping a copy whose result is never read.
void keep(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

double best_seconds(int runs, const std::function<void()>& body) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void report(const char* what, double seconds, double bytes, double reference) {
    std::printf("%-30s %8.1f ms  %6.2f GB/s  (%.2fx memcpy time)\n", what, seconds * 1e3, bytes / seconds / 1e9,
                seconds / reference);
}

}  // namespace

int main() {
    const std::size_t F = 400, D = 640, C = 400;
    quilmo::Array volume = quilmo::Array::from_shape({F, D, C});
    for (std::size_t i = 0; i < volume.size(); ++i) volume.data()[i] = float(i % 4093);
    const quilmo::ArrayPtr raw = quilmo::make_array(std::move(volume));
    const double bytes = double(raw->size() * sizeof(float));
    std::printf("volume %zu x %zu x %zu float32, %.0f MB\n", F, D, C, bytes / 1e6);

    double memcpy_s = 0.0;
    {
        std::vector<float> copy(raw->size());
        memcpy_s = best_seconds(3, [&] {
            std::memcpy(copy.data(), raw->data(), std::size_t(bytes));
            keep(copy.data());
        });
    }
    report("memcpy into a reused buffer", memcpy_s, bytes, memcpy_s);
    // The transform hands back a new volume, so its output pages are touched
    // for the first time; a memcpy into a fresh buffer pays the same.
    const double fresh_s = best_seconds(3, [&] {
        std::unique_ptr<float[]> copy(new float[raw->size()]);
        std::memcpy(copy.get(), raw->data(), std::size_t(bytes));
        keep(copy.get());
    });
    report("memcpy into a new buffer", fresh_s, bytes, memcpy_s);

    struct Case { const char* name; std::array<int, 3> p; fundavo::Flip flip; };
    for (const Case& c : {Case{"permute 1,2,0 + Left-Right", {1, 2, 0}, fundavo::Flip::LeftRight},
                          Case{"permute 1,2,0 + Up-Down", {1, 2, 0}, fundavo::Flip::UpDown},
                          Case{"permute 0,1,2 + Up-Down", {0, 1, 2}, fundavo::Flip::UpDown},
                          Case{"permute 2,1,0 + None", {2, 1, 0}, fundavo::Flip::None}}) {
        const double s = best_seconds(3, [&] { keep(fundavo::permute_flip_volume(raw, c.p, c.flip)->data()); });
        report(c.name, s, bytes, memcpy_s);
    }
    return 0;
}
