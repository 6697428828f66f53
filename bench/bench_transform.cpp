// Transforms of a full displayed volume (permutation with flip, the flatten
// roll and its inverse, intensity scaling), each making a new volume, beside a
// memcpy of the same volume into a buffer that already exists.
// Goal: permute "1,2,0" with a flip within 3x the memcpy time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "FundavoTransform.h"
#include "quilmo/Parallel.h"
#include "quilmo/utils/DataProcessing.h"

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

void report(const char* what, double seconds, double bytes, double reference, const char* goal = "") {
    std::printf("%-30s %8.1f ms  %6.2f GB/s  %6.2fx memcpy time%s\n", what, seconds * 1e3, bytes / seconds / 1e9,
                seconds / reference, goal);
}

}  // namespace

int main() {
    namespace dp = quilmo::utils::DataProcessing;
    const std::size_t F = 400, D = 640, C = 400;
    quilmo::Array volume = quilmo::Array::from_shape({F, D, C});
    for (std::size_t i = 0; i < volume.size(); ++i) volume.data()[i] = float(i % 4093);
    const quilmo::ArrayPtr raw = quilmo::make_array(std::move(volume));
    const double bytes = double(raw->size() * sizeof(float));
    std::printf("volume %zu x %zu x %zu float32, %.0f MB, %zu threads\n", F, D, C, bytes / 1e6,
                quilmo::hardware_threads());

    double memcpy_s = 0.0;
    {
        std::vector<float> copy(raw->size());
        memcpy_s = best_seconds(3, [&] {
            std::memcpy(copy.data(), raw->data(), std::size_t(bytes));
            keep(copy.data());
        });
    }
    report("memcpy into a reused buffer", memcpy_s, bytes, memcpy_s);
    // A transform hands back a new volume whose pages are touched for the first
    // time; a memcpy into a buffer from the ordinary heap shows what that costs.
    const double fresh_s = best_seconds(3, [&] {
        std::unique_ptr<float[]> copy(new float[raw->size()]);
        std::memcpy(copy.get(), raw->data(), std::size_t(bytes));
        keep(copy.get());
    });
    report("memcpy into a new heap buffer", fresh_s, bytes, memcpy_s);
    const double array_s = best_seconds(3, [&] {
        quilmo::Array copy = quilmo::Array::from_shape(raw->shape());
        std::memcpy(copy.data(), raw->data(), std::size_t(bytes));
        keep(copy.data());
    });
    report("memcpy into a new Array", array_s, bytes, memcpy_s);

    struct Case { const char* name; std::array<int, 3> p; fundavo::Flip flip; const char* goal; };
    for (const Case& c : {Case{"permute 1,2,0 + Left-Right", {1, 2, 0}, fundavo::Flip::LeftRight, "  (goal: at most 3x)"},
                          Case{"permute 1,2,0 + Up-Down", {1, 2, 0}, fundavo::Flip::UpDown, "  (goal: at most 3x)"},
                          Case{"permute 0,1,2 + Up-Down", {0, 1, 2}, fundavo::Flip::UpDown, ""},
                          Case{"permute 2,1,0 + None", {2, 1, 0}, fundavo::Flip::None, ""}}) {
        const double s = best_seconds(3, [&] { keep(fundavo::permute_flip_volume(raw, c.p, c.flip)->data()); });
        report(c.name, s, bytes, memcpy_s, c.goal);
    }

    // A smooth flatten offset of up to 40 rows either way, as a retina's curve gives.
    xt::xtensor<double, 2> offset = xt::xtensor<double, 2>::from_shape({F, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) offset(f, c) = 40.0 * std::sin(0.01 * double(c) + 0.02 * double(f));
    report("flatten roll", best_seconds(3, [&] { keep(dp::roll_volume(*raw, offset).data()); }), bytes, memcpy_s);
    report("flatten roll inverse", best_seconds(3, [&] { keep(dp::roll_volume_inverse(*raw, offset).data()); }), bytes,
           memcpy_s);
    report("mat2gray", best_seconds(3, [&] { keep(dp::mat2gray(*raw).data()); }), bytes, memcpy_s);
    return 0;
}
