/*
 * Implements the curve edits on plain row vectors: replacing a column stretch by a straight line
 * or a livewire path, choosing control-point columns, and re-interpolating around a moved control
 * point with a monotone cubic. drawLivewire hands the path search to livewirePath, a shortest path
 * over one row per column, and falls back to drawStraight whenever the image cannot cover the
 * stretch. moveAnchor evaluates pchipAt once per column between the moved point's neighbours. The
 * anchors it receives must be ascending and distinct, which anchorColumns produces. Every edit
 * reports the columns it wrote as [first, end).
 */
#include "quilmo/utils/CurveEditing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quilmo::utils::curve_editing {

// Clamping keeps the line through the unclamped end points, so a clipped stretch is a cut of the
// same line. For example, with 10 columns, (8, 2) to (12, 6) writes column 8 as 2 and column 9 as
// 3, and returns {8, 10}.
ColumnRange drawStraight(std::vector<double>& curve, long c0, double r0, long c1, double r1) {
    if (curve.empty()) return {};
    if (c1 < c0) {
        std::swap(c0, c1);
        std::swap(r0, r1);
    }
    const long last = long(curve.size()) - 1;
    const long a = std::clamp(c0, 0L, last), b = std::clamp(c1, 0L, last);
    for (long c = a; c <= b; ++c) {
        // A single-column stretch takes r1, because f is 1.
        const double f = c1 == c0 ? 1.0 : double(c - c0) / double(c1 - c0);
        curve[std::size_t(c)] = r0 + (r1 - r0) * f;
    }
    return {std::size_t(a), std::size_t(b) + 1};
}

std::vector<double> livewirePath(const GrayImage& image, long c0, double r0, long c1, double r1) {
    if (!image.data || image.rows < 1 || image.cols < 1) throw std::invalid_argument("livewire needs an image");
    if (c1 < c0) {
        std::swap(c0, c1);
        std::swap(r0, r1);
    }
    // After the swap, c0 is the left column, so this one test covers both drag directions.
    if (c0 < 0 || c1 >= image.cols) throw std::invalid_argument("livewire column outside the image");
    const int rows = image.rows;
    // End rows are rounded to the nearest whole row and clamped into the image; the path returned
    // holds whole rows only.
    const auto clampRow = [rows](double r) { return int(std::clamp(std::lround(r), 0L, long(rows - 1))); };
    const int start = clampRow(r0), end = clampRow(r1);
    const long span = c1 - c0;
    if (span == 0) return {double(end)};

    // Pixel cost from the vertical gradient magnitude, scaled to 0..1 over the stretch.
    const auto px = [&](int r, long c) { return double(image.data[std::size_t(r) * std::size_t(image.cols) + c]); };
    std::vector<double> cost(std::size_t(span + 1) * std::size_t(rows));
    double gmax = 0.0;
    for (long c = c0; c <= c1; ++c)
        for (int r = 0; r < rows; ++r) {
            // Central difference of the rows above and below; at the top and bottom rows the
            // clamped index repeats the edge row.
            const double g = std::abs(px(std::min(r + 1, rows - 1), c) - px(std::max(r - 1, 0), c));
            cost[std::size_t(c - c0) * rows + r] = g;
            gmax = std::max(gmax, g);
        }
    // The strongest edge in the stretch costs 0.01 and a flat pixel 1.01, so every pixel costs
    // more than zero. On a uniform image all pixels cost 1.01 and only the step cost shapes the
    // path.
    for (double& v : cost) v = 1.0 - (gmax > 0 ? v / gmax : 0.0) + 0.01;

    // Shortest path over columns; a step may climb as far as the line between the ends needs.
    const int reach = std::max(2, int(std::ceil(std::abs(double(end - start)) / double(span))) + 1);
    constexpr double kStepCost = 0.05;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> acc(cost.size(), inf);
    std::vector<int> from(cost.size(), -1);
    // Only the start row of the first column is finite, so every path begins there.
    acc[std::size_t(start)] = cost[std::size_t(start)];
    for (long i = 1; i <= span; ++i) {
        const double* prev = acc.data() + std::size_t(i - 1) * rows;
        double* cur = acc.data() + std::size_t(i) * rows;
        int* link = from.data() + std::size_t(i) * rows;
        // Rows that can still reach the end point in the columns left.
        const long left = span - i;
        // The band narrows towards the end row. With end 40, reach 4 and 2 columns left, it covers
        // rows 32..48. In the last column only the end row is computed, which the backtrack below
        // relies on.
        const int lo = std::max(0, int(end - reach * left)), hi = std::min(rows - 1, int(end + reach * left));
        for (int r = lo; r <= hi; ++r) {
            double best = inf;
            int bestFrom = -1;
            for (int d = -reach; d <= reach; ++d) {
                const int q = r + d;
                if (q < 0 || q >= rows || prev[q] == inf) continue;
                // Each row changed between neighbouring columns adds kStepCost, so among equal
                // pixel costs the flatter path wins.
                const double v = prev[q] + kStepCost * std::abs(d);
                if (v < best) best = v, bestFrom = q;
            }
            if (bestFrom >= 0) {
                cur[r] = best + cost[std::size_t(i) * rows + r];
                link[r] = bestFrom;
            }
        }
    }
    std::vector<double> path(std::size_t(span + 1));
    int r = end;
    // Walks the links back from the end row, filling the path from the right column to the left.
    for (long i = span; i >= 0; --i) {
        path[std::size_t(i)] = r;
        if (i > 0) r = from[std::size_t(i) * rows + r];
    }
    return path;
}

ColumnRange drawLivewire(std::vector<double>& curve, const GrayImage& image, long c0, double r0, long c1,
                         double r1) {
    if (curve.empty()) return {};
    const long last = long(curve.size()) - 1;
    const long a = std::min(c0, c1), b = std::max(c0, c1);
    // Falls back to the straight line when there is no image or the stretch leaves the curve or
    // the image columns, so livewirePath is never handed an out-of-range column from here.
    if (!image.data || a < 0 || b > last || b >= image.cols) return drawStraight(curve, c0, r0, c1, r1);
    const std::vector<double> path = livewirePath(image, c0, r0, c1, r1);
    // The path has b - a + 1 entries, starting at the left column a.
    std::copy(path.begin(), path.end(), curve.begin() + a);
    return {std::size_t(a), std::size_t(b) + 1};
}

// Non-finite columns are skipped and never become anchors; an all-non-finite curve gives an empty
// list. For example, 20 finite columns with spacing 8 give 0, 8, 16; the last column 19 lies less
// than 4 past 16, so it replaces it, giving 0, 8, 19.
std::vector<std::size_t> anchorColumns(const std::vector<double>& curve, std::size_t spacing) {
    // A spacing of 0 is treated as 1.
    spacing = std::max<std::size_t>(spacing, 1);
    std::vector<std::size_t> anchors;
    std::size_t lastFinite = curve.size();
    for (std::size_t c = 0; c < curve.size(); ++c) {
        if (!std::isfinite(curve[c])) continue;
        if (anchors.empty() || c - anchors.back() >= spacing) anchors.push_back(c);
        lastFinite = c;
    }
    if (lastFinite < curve.size() && anchors.back() != lastFinite) {
        // Keep the spacing even near the end: the last point replaces a crowded neighbour.
        if (anchors.size() > 1 && lastFinite - anchors.back() < spacing / 2) anchors.back() = lastFinite;
        else anchors.push_back(lastFinite);
    }
    return anchors;
}

double pchipAt(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    const std::size_t n = xs.size();
    if (n == 0 || ys.size() != n) throw std::invalid_argument("pchip needs matching, non-empty points");
    if (n == 1) return ys[0];
    // Picks the interval whose left point is the last xs not above x, clamped to [0, n-2]. An x
    // outside xs therefore extrapolates with the end interval's cubic.
    const std::size_t k = std::min<std::size_t>(
        n - 2, std::size_t(std::max<std::ptrdiff_t>(0, std::upper_bound(xs.begin(), xs.end(), x) - xs.begin() - 1)));
    auto slope = [&](std::size_t i) { return (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]); };
    auto derivative = [&](std::size_t i) {
        if (n == 2) return slope(0);
        if (i == 0 || i == n - 1) {
            // One-sided three-point end condition, kept shape-preserving.
            const std::size_t j = i == 0 ? 0 : n - 2, jn = i == 0 ? 1 : n - 3;
            const double h0 = xs[j + 1] - xs[j], h1 = xs[jn + 1] - xs[jn];
            const double d0 = slope(j), d1 = slope(jn);
            double d = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
            // A one-sided estimate against the first slope's sign becomes flat; one larger than
            // three times that slope where the slopes change sign is capped. Both keep the end
            // piece from overshooting.
            if (d * d0 <= 0) d = 0;
            else if (d0 * d1 <= 0 && std::abs(d) > std::abs(3 * d0)) d = 3 * d0;
            return d;
        }
        const double d0 = slope(i - 1), d1 = slope(i);
        // Where the neighbouring slopes differ in sign or one is flat, the derivative is zero, so
        // extrema stay at the data points.
        if (d0 * d1 <= 0) return 0.0;
        const double h0 = xs[i] - xs[i - 1], h1 = xs[i + 1] - xs[i];
        const double w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
        // Weighted harmonic mean of the two slopes, weighted by the interval lengths.
        return (w1 + w2) / (w1 / d0 + w2 / d1);
    };
    const double h = xs[k + 1] - xs[k];
    const double t = (x - xs[k]) / h;
    // Cubic Hermite basis on t in [0, 1], with the derivatives scaled by the interval width h.
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
    const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
    return h00 * ys[k] + h10 * h * derivative(k) + h01 * ys[k + 1] + h11 * h * derivative(k + 1);
}

ColumnRange moveAnchor(std::vector<double>& curve, const std::vector<std::size_t>& anchors, std::size_t k,
                       double row) {
    if (k >= anchors.size()) throw std::invalid_argument("no such control point");
    // at() throws std::out_of_range when an anchor lies beyond the curve; the new row is stored
    // before the points are gathered, so the interpolation passes through it.
    curve.at(anchors[k]) = row;
    if (anchors.size() == 1) return {anchors[k], anchors[k] + 1};
    std::vector<double> xs, ys;
    for (std::size_t a : anchors) {
        xs.push_back(double(a));
        ys.push_back(curve[a]);
    }
    // Only the columns from the left neighbour to the right neighbour are rewritten. For example,
    // anchors 0, 8, 16, 24 with k = 1 rewrite 0..16 and return {0, 17}. Since all anchors feed the
    // derivatives, the rewritten part meets the untouched curve at the neighbours.
    const std::size_t first = anchors[k == 0 ? 0 : k - 1];
    const std::size_t last = anchors[std::min(k + 1, anchors.size() - 1)];
    for (std::size_t c = first; c <= last; ++c) curve[c] = pchipAt(xs, ys, double(c));
    return {first, last + 1};
}

}  // namespace quilmo::utils::curve_editing
