#pragma once
// MATLAB's column-major numeric data to the tool's row-major float arrays (not
// part of the public API); shared by the version 5 and 7.3 readers.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "quilmo/Parallel.h"

namespace quilmo::utils::FileIO::detail {

// Elements per thread worth converting in parallel, and the side of the square
// blocks in which the axis order is reversed.
inline constexpr std::size_t kElementsPerThread = std::size_t(1) << 18;
inline constexpr std::size_t kTile = 64;

// Column-major elements of type T with dimensions `dims` written, as float,
// to the row-major `out` of the same dimensions. The first axis runs fastest
// in the one and the last in the other, so each middle index holds a
// first-by-last matrix to transpose; it goes in square blocks, in parallel.
template <typename T>
void to_row_major_float(const void* data, const std::vector<std::size_t>& dims, float* out) {
    const T* in = static_cast<const T*>(data);
    std::size_t n = 1;
    for (auto d : dims) n *= d;
    if (n == 0) return;
    if (dims.size() < 2) {
        quilmo::parallel_for(n, kElementsPerThread, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) out[i] = static_cast<float>(in[i]);
        });
        return;
    }
    const std::size_t first = dims.front(), last = dims.back(), middle = n / (first * last);
    const std::vector<std::size_t> middle_dims(dims.begin() + 1, dims.end() - 1);
    const std::size_t row_tiles = (first + kTile - 1) / kTile;
    const std::size_t jobs = middle * row_tiles;  // a band of kTile output rows of one middle index each
    const std::size_t jobs_per_thread = std::max<std::size_t>(1, kElementsPerThread / (kTile * last));
    quilmo::parallel_for(jobs, jobs_per_thread, [&](std::size_t begin, std::size_t end) {
        for (std::size_t job = begin; job < end; ++job) {
            const std::size_t m = job / row_tiles;
            // The middle index m counts in row-major order; where it starts in the source.
            std::size_t source_middle = 0, rest = m, stride = 1;
            std::vector<std::size_t> index(middle_dims.size());
            for (std::size_t k = middle_dims.size(); k-- > 0;) {
                index[k] = rest % middle_dims[k];
                rest /= middle_dims[k];
            }
            for (std::size_t k = 0; k < middle_dims.size(); ++k) {
                source_middle += index[k] * stride;
                stride *= middle_dims[k];
            }
            const std::size_t r0 = (job % row_tiles) * kTile, r1 = std::min(first, r0 + kTile);
            for (std::size_t c0 = 0; c0 < last; c0 += kTile) {
                const std::size_t c1 = std::min(last, c0 + kTile);
                for (std::size_t r = r0; r < r1; ++r) {
                    float* row = out + (r * middle + m) * last;
                    const T* column = in + first * source_middle + r;
                    for (std::size_t c = c0; c < c1; ++c) row[c] = static_cast<float>(column[first * middle * c]);
                }
            }
        }
    });
}

}  // namespace quilmo::utils::FileIO::detail
