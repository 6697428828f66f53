// The view's icon table: names, image sizes and kinds, fresh decoding, and
// the null icon for names outside the table.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <string>
#include <vector>

#include "LamivorIcons.h"

namespace {

// palette means the stored PNG decodes to Indexed8; otherwise it decodes to ARGB32.
struct Expected {
    const char* name;
    int size;
    bool palette;
};

// The rows must follow iconTable's order, which the first test compares entry by entry.
const std::vector<Expected>& expected() {
    static const std::vector<Expected> rows = {
        {"windowIcon", 48, false}, {"hlayout", 48, true},       {"vlayout", 48, true},
        {"fast", 48, false},       {"slow", 48, false},         {"normalSize", 48, true},
        {"reset", 32, true},       {"OFF", 32, true},           {"ON", 32, true},
        {"run", 48, true},         {"run-disabled", 48, true},  {"transpose-on", 48, true},
        {"transpose-off", 48, true}, {"expand", 48, false},     {"collapse", 48, false},
    };
    return rows;
}

TEST(LamivorIcons, TableHoldsTheNamesInLookupOrder) {
    const auto table = lamivor::iconTable();
    ASSERT_EQ(table.size(), expected().size());
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_STREQ(table[i].name, expected()[i].name) << i;
}

class LamivorIcon : public ::testing::TestWithParam<Expected> {};

TEST_P(LamivorIcon, DecodesToAnImageOfItsSizeAndKind) {
    const Expected& e = GetParam();
    const QIcon icon = lamivor::getIcon(QString::fromLatin1(e.name));
    ASSERT_FALSE(icon.isNull());
    // The icon offers exactly one size, the side of its square PNG.
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(e.size, e.size)});

    // The stored PNG itself: 8-bit indexed colour with transparency, or true
    // colour with alpha; never fully transparent.
    QByteArray base64;
    // A linear search by name finds the raw base64 text for this icon.
    for (const lamivor::IconEntry& entry : lamivor::iconTable())
        if (QLatin1String(entry.name) == QLatin1String(e.name)) base64 = entry.base64;
    const QImage image = QImage::fromData(QByteArray::fromBase64(base64), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(e.size, e.size));
    EXPECT_EQ(image.format(), e.palette ? QImage::Format_Indexed8 : QImage::Format_ARGB32);
    EXPECT_TRUE(image.hasAlphaChannel());
    // Opaque pixels must exceed one twentieth of the image and must not cover it all. For a
    // 48-pixel icon that means more than 48 * 48 / 20 = 115, and fewer than 2304.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) == 255;
    EXPECT_GT(opaque, e.size * e.size / 20) << "too faint to see";
    EXPECT_LT(opaque, e.size * e.size) << "no transparent background";
}

// Hyphens are not allowed in test names, so "run-disabled" becomes run_disabled.
INSTANTIATE_TEST_SUITE_P(All, LamivorIcon, ::testing::ValuesIn(expected()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
});

// Two requests give different cache keys, so each call builds a new QIcon. Both still render the
// same 32 x 32 image.
TEST(LamivorIcons, EveryRequestDecodesAFreshIconOfTheSameImage) {
    const QIcon a = lamivor::getIcon(QStringLiteral("reset"));
    const QIcon b = lamivor::getIcon(QStringLiteral("reset"));
    EXPECT_NE(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(a.pixmap(32, 32).toImage(), b.pixmap(32, 32).toImage());
    // Distinct names give distinct images.
    EXPECT_NE(lamivor::getIcon(QStringLiteral("ON")).pixmap(32, 32).toImage(),
              lamivor::getIcon(QStringLiteral("OFF")).pixmap(32, 32).toImage());
}

// Lookup is exact: case, spaces and underscore for hyphen all give a null icon.
TEST(LamivorIcons, NamesOutsideTheTableGiveANullIcon) {
    for (const char* name : {"windowicon", "WINDOWICON", "", " reset", "reset ", "run_disabled", "transpose"})
        EXPECT_TRUE(lamivor::getIcon(QString::fromLatin1(name)).isNull()) << "'" << name << "'";
}

// Input that is not a PNG gives a null icon, with no exception.
TEST(LamivorIcons, TextThatIsNotAPngGivesAnEmptyIconSilently) {
    EXPECT_TRUE(lamivor::_iconFromBase64("").isNull());
    EXPECT_TRUE(lamivor::_iconFromBase64("not an image at all").isNull());
    EXPECT_TRUE(lamivor::_iconFromBase64(QByteArray("iVBORw0KGgo=")).isNull());  // a PNG signature only
    // Characters outside the alphabet are skipped: a stored icon split by line
    // breaks and blanks still decodes.
    QByteArray spaced = lamivor::iconTable()[6].base64;
    // The separators are inserted from the end backwards, so each insert leaves earlier positions
    // in place. They alternate between a newline and a space every ten characters.
    for (qsizetype i = spaced.size() - 10; i > 0; i -= 10) spaced.insert(i, i % 20 ? "\n" : " ");
    EXPECT_EQ(lamivor::_iconFromBase64(spaced).pixmap(32, 32).toImage(),
              lamivor::getIcon(QStringLiteral("reset")).pixmap(32, 32).toImage());
}

}  // namespace
