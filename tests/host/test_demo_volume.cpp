/*
 * Checks the generated demo data: the OCT and OCTA volumes share a frames x depth x columns shape,
 * the truth record holds 14 boundaries in LAYER_BOUNDARY_KEYS order, each column's boundaries
 * descend strictly inside the depth, and the same options reproduce the same volume.
 */
#include <gtest/gtest.h>

#include <xtensor/xview.hpp>

#include "quilmo/utils/DemoVolume.h"

using namespace quilmo;

TEST(DemoVolume, ShapesOrderedBoundariesAndContrast) {
    utils::DemoVolumeOptions o;
    o.frames = 6;
    o.depth = 128;
    o.columns = 40;
    auto demo = utils::make_demo_volumes(o);
    ASSERT_EQ(demo.oct->shape(), (std::vector<std::size_t>{6, 128, 40}));
    ASSERT_EQ(demo.octa->shape(), demo.oct->shape());
    ASSERT_EQ(demo.truth->curves.size(), 14u);
    for (std::size_t k = 0; k < 14; ++k) EXPECT_EQ(demo.truth->curves.item(k).first, LAYER_BOUNDARY_KEYS[k]);
    for (std::size_t f = 0; f < 6; ++f)
        for (std::size_t c = 0; c < 40; ++c) {
            // prev starts at 0, so the first boundary must also lie below row 0, and every
            // boundary above row 127, the last row for depth 128.
            double prev = 0.0;
            for (std::size_t k = 0; k < 14; ++k) {
                double row = demo.truth->curves.item(k).second(f, c);
                EXPECT_GT(row, prev) << "frame " << f << " column " << c << " boundary " << k;
                EXPECT_LT(row, 127.0);
                prev = row;
            }
        }
    // The retinal pigment epithelium is brighter than the vitreous.
    const auto& ilm = demo.truth->curves.at("ILM");
    const auto& rpe = demo.truth->curves.at("IZRPE");
    double vitreous = 0, rpe_band = 0;
    for (std::size_t c = 0; c < 40; ++c) {
        // In frame 3, one sample per column is taken halfway down to the ILM and one two rows
        // below IZRPE; the 40 RPE samples together must exceed four times the vitreous ones.
        vitreous += (*demo.oct)(3, std::size_t(ilm(3, c)) / 2, c);
        rpe_band += (*demo.oct)(3, std::size_t(rpe(3, c)) + 2, c);
    }
    EXPECT_GT(rpe_band, 4 * vitreous);
    // Same seed, same volume.
    auto again = utils::make_demo_volumes(o);
    EXPECT_EQ(*again.oct, *demo.oct);
}
