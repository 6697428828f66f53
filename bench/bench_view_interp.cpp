// Key-frame interpolation of one edit across 512 frames x 512 columns with the
// interpolation step at its largest (99): every column has a key frame 99
// frames before and 99 frames after the edited frame, so 2 x 98 frames of each
// column are filled. Beside it, a plain monotone cubic evaluation of the same
// points. Goal: within 3x of the plain evaluation and under 100 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ViewEditing.h"
#include "quilmo/utils/CurveEditing.h"

namespace {

constexpr std::size_t kFrames = 512, kColumns = 512;
constexpr std::int64_t kStep = 99;
constexpr std::size_t kEdited = 256;

template <typename F>
double median_ms(int runs, F&& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    quilmo::CurveData record;
    quilmo::Curve ilm = quilmo::Curve::from_shape({kFrames, kColumns});
    for (std::size_t f = 0; f < kFrames; ++f)
        for (std::size_t c = 0; c < kColumns; ++c) ilm(f, c) = 200.0 + 0.1 * double(f) + 0.05 * double(c);
    record.curves.insert_or_assign("ILM", ilm);
    lamivor::KeyMasks masks = lamivor::make_key_masks(record);
    for (std::size_t c = 0; c < kColumns; ++c) {
        masks.at("ILM")(kEdited - kStep, c) = 1;
        masks.at("ILM")(kEdited + kStep, c) = 1;
    }
    const lamivor::InterpRequest request{"ILM", static_cast<std::int64_t>(kEdited), 0,
                                         static_cast<std::int64_t>(kColumns)};

    const double ours = median_ms(15, [&] { lamivor::update_interp_regions(record, masks, request, kStep, false); });

    const quilmo::Curve& curve = record.curves.at("ILM");
    double sink = 0.0;
    const double plain = median_ms(15, [&] {
        const double gap = double(kStep);
        for (std::size_t c = 0; c < kColumns; ++c)
            for (const std::size_t p : {kEdited - kStep, kEdited}) {
                const std::vector<double> xs = {0.0, gap}, ys = {curve(p, c), curve(p + kStep, c)};
                for (std::int64_t k = 1; k < kStep; ++k)
                    sink += quilmo::utils::curve_editing::pchipAt(xs, ys, double(k));
            }
    });

    std::printf("key-frame interpolation, %zu frames x %zu columns, step %lld\n", kFrames, kColumns,
                static_cast<long long>(kStep));
    std::printf("  interpolation of one edit:        %8.2f ms\n", ours);
    std::printf("  plain monotone cubic, same points: %8.2f ms\n", plain);
    std::printf("  ratio: %.2fx (goal: within 3x, under 100 ms)%s\n", ours / plain, sink == 0.0 ? " " : "");
    return 0;
}
