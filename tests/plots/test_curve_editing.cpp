// The editing tools on plain curves and images.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quilmo/utils/CurveEditing.h"

using namespace quilmo::utils::curve_editing;

// Each case draws into ten zeroed columns and checks the returned half-open column range. From (2,
// 10) to (6, 14) the slope is one row per column, so columns 2 to 6 are written and the range is
// [2, 7), while columns 1 and 7 stay 0. Swapped end points give the same range. Equal columns
// write one value, and the second row, 9, wins. A start at column -5 keeps the slope from (-5, 0),
// so column 0 gets 5.
TEST(CurveEditing, StraightStretchBetweenTwoPointsInEitherOrder) {
    struct Case {
        long c0;
        double r0;
        long c1;
        double r1;
        std::size_t first, end;
        std::vector<std::pair<std::size_t, double>> values;
    };
    const Case cases[] = {
        {2, 10, 6, 14, 2, 7, {{2, 10}, {4, 12}, {6, 14}, {1, 0}, {7, 0}}},
        {6, 14, 2, 10, 2, 7, {{2, 10}, {5, 13}}},
        {3, 5, 3, 9, 3, 4, {{3, 9}}},
        {-5, 0, 2, 7, 0, 3, {{0, 5}, {2, 7}}},  // clamped at the left end, slope kept
    };
    for (const Case& c : cases) {
        std::vector<double> curve(10, 0.0);
        const ColumnRange r = drawStraight(curve, c.c0, c.r0, c.c1, c.r1);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.end, c.end);
        for (auto [col, v] : c.values) EXPECT_DOUBLE_EQ(curve[col], v) << "column " << col;
    }
}

TEST(CurveEditing, LivewireFollowsTheStrongestVerticalEdge) {
    // Dark above, bright below; the edge steps from row 12 to row 18 at column 20.
    const int rows = 40, cols = 40;
    std::vector<float> img(rows * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) img[std::size_t(r * cols + c)] = r >= (c < 20 ? 12 : 18) ? 200.0f : 20.0f;
    const GrayImage gray{img.data(), rows, cols};
    const std::vector<double> path = livewirePath(gray, 2, 12, 37, 18);
    ASSERT_EQ(path.size(), 36u);
    EXPECT_EQ(path.front(), 12);
    EXPECT_EQ(path.back(), 18);
    for (int c = 5; c < 16; ++c) EXPECT_NEAR(path[std::size_t(c - 2)], 11.5, 0.5) << "column " << c;
    for (int c = 24; c < 35; ++c) EXPECT_NEAR(path[std::size_t(c - 2)], 17.5, 0.5) << "column " << c;

    std::vector<double> curve(cols, 5.0);
    // With the end points swapped, the same columns 2 to 37 are written, so the range is [2, 38)
    // and columns 1 and 38 keep 5.0. A column of 40 in a 40-column image throws.
    const ColumnRange r = drawLivewire(curve, gray, 37, 18, 2, 12);
    EXPECT_EQ(r.first, 2u);
    EXPECT_EQ(r.end, 38u);
    EXPECT_EQ(curve[1], 5.0);
    EXPECT_EQ(curve[38], 5.0);
    EXPECT_THROW(livewirePath(gray, 0, 0, 40, 0), std::invalid_argument);
}

TEST(CurveEditing, LivewireWithoutAnImageDrawsAStraightStretch) {
    std::vector<double> curve(10, 0.0);
    // An empty GrayImage falls back to a straight stretch. From (0, 0) to (4, 8) the slope is 2,
    // so column 2 gets 4 and the range ends at 5.
    const ColumnRange r = drawLivewire(curve, GrayImage{}, 0, 0, 4, 8);
    EXPECT_EQ(r.end, 5u);
    EXPECT_DOUBLE_EQ(curve[2], 4.0);
}

// Column 0 is NaN, so anchors start at the first finite column, 1, and end at the last, 59. No two
// are closer than 4 columns. A curve with no finite value gives no anchors.
TEST(CurveEditing, AnchorsAreEvenlySpacedOverTheFiniteValues) {
    std::vector<double> curve(60, 1.0);
    curve[0] = NAN;
    const auto a = anchorColumns(curve, 8);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.front(), 1u);
    EXPECT_EQ(a.back(), 59u);
    for (std::size_t i = 1; i < a.size(); ++i) EXPECT_GE(a[i] - a[i - 1], 4u);
    EXPECT_TRUE(anchorColumns(std::vector<double>(3, NAN), 8).empty());
}

// The knots rise from a flat 0 to a flat 10. A piecewise cubic Hermite curve must hit each knot
// and stay within [0, 10] between them, sampled every 0.25. With two knots it is the straight
// line, so x = 4 on 0..10 over 0..5 gives 2.
TEST(CurveEditing, PchipPassesThroughItsPointsWithoutOvershoot) {
    const std::vector<double> xs = {0, 4, 8, 12}, ys = {0, 0, 10, 10};
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_DOUBLE_EQ(pchipAt(xs, ys, xs[i]), ys[i]);
    for (double x = 0; x <= 12; x += 0.25) {
        const double y = pchipAt(xs, ys, x);
        EXPECT_GE(y, -1e-12);
        EXPECT_LE(y, 10 + 1e-12);
    }
    EXPECT_DOUBLE_EQ(pchipAt({0, 10}, {0, 5}, 4), 2.0);
}

TEST(CurveEditing, MovingAnAnchorRewritesOnlyBetweenItsNeighbours) {
    std::vector<double> curve(33, 20.0);
    const std::vector<std::size_t> anchors = {0, 8, 16, 24, 32};
    // Moving anchor index 2 (column 16) to 30 rewrites from its neighbour anchors at columns 8 to
    // 24, giving [8, 25). The neighbours keep 20, column 12 lies strictly between, and column 7 is
    // untouched.
    const ColumnRange r = moveAnchor(curve, anchors, 2, 30.0);
    EXPECT_EQ(r.first, 8u);
    EXPECT_EQ(r.end, 25u);
    EXPECT_DOUBLE_EQ(curve[16], 30.0);
    EXPECT_DOUBLE_EQ(curve[8], 20.0);
    EXPECT_DOUBLE_EQ(curve[24], 20.0);
    EXPECT_GT(curve[12], 20.0);
    EXPECT_LT(curve[12], 30.0);
    EXPECT_DOUBLE_EQ(curve[7], 20.0);
    // The first anchor has no left neighbour, so the rewrite runs from column 0 to the next anchor
    // at 8, giving [0, 9). Index 5 is past the five anchors and throws.
    const ColumnRange edge = moveAnchor(curve, anchors, 0, 25.0);
    EXPECT_EQ(edge.first, 0u);
    EXPECT_EQ(edge.end, 9u);
    EXPECT_THROW(moveAnchor(curve, anchors, 5, 1.0), std::invalid_argument);
}
