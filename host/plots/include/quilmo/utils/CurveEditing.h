#pragma once
// The editing tools of the curve editor, on plain data so that they can be
// tested without widgets. A curve is one depth row per column (0-based columns,
// rows as displayed); an edit rewrites a stretch of columns and reports it as
// [first, end), end excluded.

#include <cstddef>
#include <vector>

namespace quilmo::utils::curve_editing {

struct ColumnRange {
    std::size_t first = 0;
    std::size_t end = 0;  // excluded
    bool empty() const { return end <= first; }
};

// A grey image, row-major, rows x cols, as shown under the curves.
struct GrayImage {
    const float* data = nullptr;
    int rows = 0;
    int cols = 0;
};

// Replaces the columns from c0 to c1 (either order, both included, clamped to the
// curve) by the straight line from (c0, r0) to (c1, r1).
ColumnRange drawStraight(std::vector<double>& curve, long c0, double r0, long c1, double r1);

// The path of least cost from (c0, r0) to (c1, r1), one row per column, where the
// cost of a pixel falls as the magnitude of the vertical intensity gradient
// rises, and every step to another row costs a little. Returns the rows of
// columns min(c0, c1) .. max(c0, c1). Throws std::invalid_argument when a column
// lies outside the image.
std::vector<double> livewirePath(const GrayImage& image, long c0, double r0, long c1, double r1);

// Replaces the columns from c0 to c1 by the livewire path; without an image (or
// with columns outside it) by the straight line.
ColumnRange drawLivewire(std::vector<double>& curve, const GrayImage& image, long c0, double r0, long c1,
                         double r1);

// Control-point columns of a curve: every `spacing` columns among the finite
// values, plus the first and last finite column.
std::vector<std::size_t> anchorColumns(const std::vector<double>& curve, std::size_t spacing);

// Monotone piecewise cubic (Fritsch-Carlson) through (xs[i], ys[i]), xs strictly
// ascending, evaluated at x. Two points give the straight line.
double pchipAt(const std::vector<double>& xs, const std::vector<double>& ys, double x);

// Moves control point k to `row` and re-interpolates the curve between its
// neighbouring control points through all control points.
ColumnRange moveAnchor(std::vector<double>& curve, const std::vector<std::size_t>& anchors, std::size_t k,
                       double row);

}  // namespace quilmo::utils::curve_editing
