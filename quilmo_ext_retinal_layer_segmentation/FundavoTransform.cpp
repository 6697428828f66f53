#include "FundavoTransform.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "quilmo/Parallel.h"

namespace fundavo {

Flip flip_from_text(const std::string& text) {
    if (text == "Left-Right") return Flip::LeftRight;
    if (text == "Up-Down") return Flip::UpDown;
    return Flip::None;
}

quilmo::ArrayPtr permute_flip_volume(const quilmo::ArrayPtr& volume, const std::array<int, 3>& p, Flip flip) {
    if (!volume) return volume;
    if (volume->dimension() != 3) throw std::invalid_argument("permute_flip_volume: the volume must be three-dimensional");
    if (p == std::array<int, 3>{0, 1, 2} && flip == Flip::None) return volume;

    const auto& src_shape = volume->shape();
    const auto& src_strides = volume->strides();
    std::array<std::size_t, 3> n{};
    std::array<std::ptrdiff_t, 3> step{};  // source step per output index, per output axis
    for (int a = 0; a < 3; ++a) {
        n[a] = src_shape[p[a]];
        step[a] = static_cast<std::ptrdiff_t>(src_strides[p[a]]);
    }
    const float* src = volume->data();
    const int mirrored = flip == Flip::LeftRight ? 2 : flip == Flip::UpDown ? 1 : -1;
    if (mirrored >= 0 && n[mirrored] > 0) {
        src += step[mirrored] * static_cast<std::ptrdiff_t>(n[mirrored] - 1);
        step[mirrored] = -step[mirrored];
    }

    quilmo::Array out = quilmo::Array::from_shape({n[0], n[1], n[2]});
    float* dst = out.data();
    const std::size_t plane = n[1] * n[2];
    if (plane == 0 || n[0] == 0) return quilmo::make_array(std::move(out));
    // Threads take whole slices of the outer output axis; a slice of a few
    // megabytes is worth a thread.
    constexpr std::size_t kBytesPerThread = std::size_t(4) << 20;

    if (std::abs(step[2]) <= 1) {
        // Rows stay rows: a straight (possibly reversed) copy of each row.
        quilmo::parallel_for(n[0], std::max<std::size_t>(1, kBytesPerThread / (plane * sizeof(float))),
                             [&](std::size_t i0, std::size_t i1) {
                                 for (std::size_t i = i0; i < i1; ++i)
                                     for (std::size_t j = 0; j < n[1]; ++j) {
                                         const float* s = src + step[0] * std::ptrdiff_t(i) + step[1] * std::ptrdiff_t(j);
                                         float* d = dst + i * plane + j * n[2];
                                         for (std::size_t k = 0; k < n[2]; ++k) d[k] = s[step[2] * std::ptrdiff_t(k)];
                                     }
                             });
        return quilmo::make_array(std::move(out));
    }

    // The output rows run across the source rows: copy in square tiles of the
    // output axis that walks along source rows (`a`) and the output's last axis,
    // so that each tile reads and writes whole cache lines.
    const int a = std::abs(step[0]) < std::abs(step[1]) ? 0 : 1;  // axis with the smaller source step
    const int o = 1 - a;                                         // the remaining outer axis
    constexpr std::size_t B = 32;
    const std::size_t out_stride[3] = {plane, n[2], 1};
    const std::size_t slice = n[a] * n[2];
    quilmo::parallel_for(n[o], std::max<std::size_t>(1, kBytesPerThread / (slice * sizeof(float))),
                         [&](std::size_t o0, std::size_t o1) {
                             for (std::size_t io = o0; io < o1; ++io)
                                 for (std::size_t a0 = 0; a0 < n[a]; a0 += B)
                                     for (std::size_t k0 = 0; k0 < n[2]; k0 += B) {
                                         const std::size_t a1 = std::min(n[a], a0 + B), k1 = std::min(n[2], k0 + B);
                                         for (std::size_t ia = a0; ia < a1; ++ia) {
                                             const float* s =
                                                 src + step[o] * std::ptrdiff_t(io) + step[a] * std::ptrdiff_t(ia);
                                             float* d = dst + io * out_stride[o] + ia * out_stride[a];
                                             for (std::size_t k = k0; k < k1; ++k)
                                                 d[k] = s[step[2] * std::ptrdiff_t(k)];
                                         }
                                     }
                         });
    return quilmo::make_array(std::move(out));
}

}  // namespace fundavo
