// Image items: level and lookup-table mapping, colour images with alpha.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plotkit/ColorMap.h"
#include "plotkit/ImageItem.h"

using namespace plotkit;

namespace {

// A 256-entry table whose red rises and green falls with the index, so a pixel's red channel shows
// which entry it came from.
std::vector<QRgb> rampTable() {
    std::vector<QRgb> t(256);
    for (int i = 0; i < 256; ++i) t[std::size_t(i)] = qRgb(i, 255 - i, 7);
    return t;
}

// QImage::pixel takes x before y, so the arguments are swapped into row-then-column order.
QRgb pixel(const ImageItem& item, int row, int col) { return item.qimage().pixel(col, row); }

}  // namespace

// Each value is scaled as (v - low) / (high - low) * 255, rounded and clamped to 0..255. For
// levels 100..200, 150 gives 127.5, which becomes 128, and 199 gives 252.45, which becomes 252.
// NaN gives a fully transparent pixel. Equal levels send values at or below the level to entry 0
// and values above it to 255.
TEST(ImageItem, GreyValuesMapThroughTheTableBetweenTheLevels) {
    struct Case {
        Levels levels;
        float value;
        int entry;  // -1: transparent
    };
    const Case cases[] = {
        {{0, 255}, 0.0f, 0},       {{0, 255}, 127.5f, 128},  {{0, 255}, 127.4f, 127}, {{0, 255}, 255.0f, 255},
        {{0, 255}, -10.0f, 0},     {{0, 255}, 300.0f, 255},  {{0, 255}, NAN, -1},     {{100, 200}, 100.0f, 0},
        {{100, 200}, 150.0f, 128}, {{100, 200}, 199.0f, 252}, {{100, 200}, 250.0f, 255}, {{50, 50}, 50.0f, 0},
        {{50, 50}, 51.0f, 255},
    };
    for (const Case& c : cases) {
        ImageItem item;
        item.setLookupTable(rampTable());
        item.setImage(&c.value, 1, 1, c.levels);
        const QRgb expected = c.entry < 0 ? 0u : rampTable()[std::size_t(c.entry)];
        EXPECT_EQ(pixel(item, 0, 0), expected) << "value " << c.value << " levels " << c.levels.low << ".."
                                               << c.levels.high;
    }
}

TEST(ImageItem, SmallImageKeepsRowsAndColumnsAndFollowsLevelChanges) {
    const float data[2 * 3] = {0, 51, 102, 153, 204, 255};
    ImageItem item;
    item.setLookupTable(rampTable());
    // The data is row-major, 2 rows by 3 columns, so row 1, column 0 holds 153.
    item.setImage(data, 2, 3, Levels{0, 255});
    ASSERT_EQ(item.width(), 3);
    ASSERT_EQ(item.height(), 2);
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 3, 2));
    const auto t = rampTable();
    EXPECT_EQ(pixel(item, 0, 1), t[51]);
    EXPECT_EQ(pixel(item, 1, 0), t[153]);
    EXPECT_EQ(pixel(item, 1, 2), t[255]);

    item.setLevels(Levels{0, 102});
    // With levels 0..102, 51 scales to 127.5 and rounds to entry 128, while 153 lies above the top
    // and clamps to 255.
    EXPECT_EQ(pixel(item, 0, 1), t[128]);
    EXPECT_EQ(pixel(item, 1, 0), t[255]);

    // The same levels again leave the picture untouched; other levels convert anew.
    const qint64 drawn = item.qimage().cacheKey();
    item.setLevels(Levels{0, 102});
    EXPECT_EQ(item.qimage().cacheKey(), drawn);
    item.setLevels(Levels{0, 255});
    EXPECT_NE(item.qimage().cacheKey(), drawn);
    EXPECT_EQ(pixel(item, 0, 1), t[51]);
}

TEST(ImageItem, WithoutLevelsTheDataRangeIsUsed) {
    // NaN is left out of the range, giving levels 10..30, so 10 maps to the first entry and 30 to
    // the last.
    const double data[4] = {10, 20, NAN, 30};
    ImageItem item;
    item.setLookupTable(rampTable());
    item.setImage(data, 2, 2);
    ASSERT_TRUE(item.levels().has_value());
    EXPECT_EQ(*item.levels(), (Levels{10, 30}));
    EXPECT_EQ(pixel(item, 0, 0), rampTable()[0]);
    EXPECT_EQ(pixel(item, 1, 1), rampTable()[255]);
}

TEST(ImageItem, ColourImageKeepsItsAlphaAndIgnoresTheColourMap) {
    // Red transparent, green at alpha 127.9, blue opaque; straight (not premultiplied) input.
    const float rgba[1 * 3 * 4] = {255, 0, 0, 0, 0, 255, 0, 127.9f, 0, 0, 255, 255};
    ImageItem item;
    item.setImageRGBA(rgba, 1, 3, 4, Levels{0, 255});
    item.setColorMap(colormap::get("turbo"));
    const QImage& img = item.qimage();
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    const QColor green = img.pixelColor(1, 0);
    EXPECT_EQ(green.alpha(), 128);
    EXPECT_EQ(green.green(), 255);
    EXPECT_EQ(green.red(), 0);
    EXPECT_EQ(img.pixelColor(2, 0), QColor(0, 0, 255, 255));
}

TEST(ImageItem, ThreeChannelImageIsOpaque) {
    const std::uint8_t rgb[3] = {10, 20, 30};
    ImageItem item;
    // With three channels and no levels given, the bytes are used as they are and alpha is set to
    // 255.
    item.setImageRGBA(rgb, 1, 1, 3);
    EXPECT_EQ(item.qimage().pixelColor(0, 0), QColor(10, 20, 30, 255));
}

TEST(ImageItem, ReadyColouredImageIsShownAsItIs) {
    QImage ready(2, 1, QImage::Format_ARGB32);  // straight alpha
    ready.setPixel(0, 0, qRgba(200, 100, 50, 128));
    ready.setPixel(1, 0, qRgba(1, 2, 3, 255));
    ImageItem item;
    item.setImage(ready);
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 2, 1));
    EXPECT_TRUE(item.isColorImage());
    // Neither levels nor a colour map touch it.
    item.setLevels(Levels{10, 20});
    item.setColorMap(colormap::get("turbo"));
    // A ready image is stored premultiplied, so the half-transparent pixel reads back
    // premultiplied while the opaque one is unchanged.
    EXPECT_EQ(item.qimage().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(item.qimage().pixel(0, 0), qPremultiply(qRgba(200, 100, 50, 128)));
    EXPECT_EQ(item.qimage().pixel(1, 0), qRgba(1, 2, 3, 255));
    // A source image after it is converted again as usual.
    const float v = 255;
    item.setImage(&v, 1, 1, Levels{0, 255});
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 1, 1));
    EXPECT_FALSE(item.isColorImage());
}

TEST(ImageItem, ClearDropsTheImageAndBadInputIsRejected) {
    const float v[2] = {1, 2};
    ImageItem item;
    item.setImage(v, 1, 2, Levels{0, 2});
    item.clear();
    EXPECT_TRUE(item.isEmpty());
    EXPECT_TRUE(item.qimage().isNull());
    EXPECT_TRUE(item.boundingRect().isEmpty());

    // A negative size, a null pointer, two channels and a 10-entry lookup table are each refused
    // with invalid_argument.
    EXPECT_THROW(item.setImage(v, -1, 2), std::invalid_argument);
    EXPECT_THROW(item.setImage(static_cast<const float*>(nullptr), 1, 2), std::invalid_argument);
    EXPECT_THROW(item.setImageRGBA(v, 1, 1, 2), std::invalid_argument);
    EXPECT_THROW(item.setLookupTable(std::vector<QRgb>(10)), std::invalid_argument);
}
