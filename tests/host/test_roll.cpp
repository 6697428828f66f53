/*
 * Checks that roll_volume moves each A-scan, meaning the depth rows of one column in one frame,
 * down by that column's own offset, with rows pushed past the end wrapping round to the start, and
 * that roll_volume_inverse undoes the move. The offsets have one entry per frame and column. Both
 * float volumes and uint8 label volumes are covered, as is an offset table whose shape does not
 * match the volume.
 */
#include <gtest/gtest.h>

#include "quilmo/utils/DataProcessing.h"

namespace dp = quilmo::utils::DataProcessing;

TEST(RollVolume, MovesBoundaryRowsByTheOffsetAndInverseRestores) {
    // 2 frames x 5 rows x 3 columns, value = row index.
    quilmo::Array v = quilmo::Array::from_shape({2, 5, 3});
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t d = 0; d < 5; ++d)
            for (std::size_t c = 0; c < 3; ++c) v(f, d, c) = float(d);
    // Row 0 of frame 0 column 0 goes to row 1, and row 4 wraps to row 0.
    xt::xtensor<double, 2> offset = {{1, 0, -1}, {2.5, 7, -6}};  // 2.5 rounds to 2; 7 and -6 wrap
    auto rolled = dp::roll_volume(v, offset);
    EXPECT_EQ(rolled(0, 1, 0), 0.0f);  // row 0 moved down one row
    EXPECT_EQ(rolled(0, 0, 0), 4.0f);  // and the last row wrapped to the top
    EXPECT_EQ(rolled(0, 2, 1), 2.0f);
    EXPECT_EQ(rolled(0, 0, 2), 1.0f);  // moved up one row
    EXPECT_EQ(rolled(1, 2, 0), 0.0f);
    EXPECT_EQ(rolled(1, 2, 1), 0.0f);  // 7 = 2 rows after wrapping
    EXPECT_EQ(rolled(1, 4, 2), 0.0f);  // -6 = -1 row
    EXPECT_EQ(dp::roll_volume_inverse(rolled, offset), v);

    // A volume of all ones only shows that the label type is accepted and keeps its shape on a
    // round trip.
    xt::xarray<std::uint8_t> labels = xt::ones<std::uint8_t>({2, 5, 3});
    EXPECT_EQ(dp::roll_volume_inverse(dp::roll_volume(labels, offset), offset), labels);
    // The table has 3 frames but the volume has only 2, so the shapes do not match.
    EXPECT_THROW(dp::roll_volume(v, xt::xtensor<double, 2>::from_shape({3, 3})), std::invalid_argument);
}

TEST(RollVolume, AVolumeSplitOverThreadsRollsEveryAScanByItsOwnOffset) {
    // Large enough that the frames are shared out between threads.
    const std::size_t F = 24, D = 300, C = 512;
    quilmo::Array v = quilmo::Array::from_shape({F, D, C});
    for (std::size_t i = 0; i < v.size(); ++i) v.data()[i] = static_cast<float>(i);
    xt::xtensor<double, 2> offset = xt::xtensor<double, 2>::from_shape({F, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) offset(f, c) = static_cast<double>((f * 131 + c * 17) % 1000) - 500.0;
    const auto rolled = dp::roll_volume(v, offset);
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; c += 7) {
            const auto shift = static_cast<std::int64_t>(offset(f, c));
            for (std::size_t d = 0; d < D; d += 13) {
                // Adding 300 after the remainder makes a negative one positive. For example, d 0
                // with shift -500 gives -200, which becomes 100.
                const auto to = static_cast<std::size_t>(((static_cast<std::int64_t>(d) + shift) % 300 + 300) % 300);
                // Sampling every 7th column and every 13th row keeps the check quick.
                ASSERT_EQ(rolled(f, to, c), v(f, d, c)) << f << " " << d << " " << c;
            }
        }
    EXPECT_EQ(dp::roll_volume_inverse(rolled, offset), v);
}
