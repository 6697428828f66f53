// Options, colour maps, colour bars, colour-map menus and colour buttons.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorButton.h"
#include "plotkit/ColorMap.h"
#include "plotkit/ColorMapMenu.h"
#include "plotkit/Config.h"
#include "plotkit/GraphicsLayoutWidget.h"

using namespace plotkit;

// Colour texts may have surrounding spaces, upper-case hex, the three-digit short form or a colour
// name. Eight hex digits read alpha last, so "#1515153c" is grey 0x15 with alpha 0x3c, and six
// digits give an opaque colour. Wrong lengths, non-hex digits, unknown names and the empty text
// throw invalid_argument.
TEST(Config, ColourTextsAreReadWithAlphaLast) {
    struct Case {
        const char* text;
        QColor expected;
    };
    const Case cases[] = {
        {"#1515153c", QColor(0x15, 0x15, 0x15, 0x3c)},
        {"#151515", QColor(0x15, 0x15, 0x15, 255)},
        {"#fff", QColor(255, 255, 255)},
        {"  #FF000080 ", QColor(255, 0, 0, 128)},
        {"black", QColor(0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(parseColor(c.text), c.expected) << c.text;
    for (const char* bad : {"", "#12345", "#gg0000", "nocolour", "#1234567890"})
        EXPECT_THROW(parseColor(bad), std::invalid_argument) << bad;
}

// The option store is shared by the whole process, so both options are saved first and restored at
// the end to leave later tests unaffected.
TEST(Config, BackgroundOptionReachesNewWidgetsAndUnknownOptionsAreRejected) {
    const QString before = getConfigOption("background");
    const QString foreground = getConfigOption("foreground");
    setConfigOption("background", QStringLiteral("#1515153c"));
    EXPECT_EQ(getConfigOption("background"), "#1515153c");
    EXPECT_EQ(getConfigColor("background"), QColor(21, 21, 21, 60));
    GraphicsLayoutWidget w;
    // A widget created after the change takes the configured colour as its background brush.
    EXPECT_EQ(w.backgroundBrush().color(), QColor(21, 21, 21, 60));

    EXPECT_THROW(setConfigOption("bogus", QStringLiteral("#000")), std::invalid_argument);
    EXPECT_THROW(getConfigOption("bogus"), std::invalid_argument);
    // Two hex digits do not form a colour, so the call throws and the stored value stays as it
    // was.
    EXPECT_THROW(setConfigOption("background", QStringLiteral("#12")), std::invalid_argument);
    EXPECT_EQ(getConfigOption("background"), "#1515153c");  // a bad value loses nothing
    setConfigOption("foreground", QColor(1, 2, 3, 4));
    // A QColor is stored as eight-digit hex with alpha last, so (1,2,3,4) becomes "#01020304".
    EXPECT_EQ(getConfigOption("foreground"), "#01020304");
    setConfigOption("background", before);
    setConfigOption("foreground", foreground);
}

// Each map is fetched from its named collection and sampled at 256 entries; only the two end
// entries are compared.
TEST(ColorMap, RegisteredMapsHaveTheirPublishedEnds) {
    struct Case {
        const char* name;
        ColorMapSource source;
        QRgb first, last;
    };
    const Case cases[] = {
        {"CET-L1", ColorMapSource::Builtin, qRgb(0, 0, 0), qRgb(255, 255, 255)},
        {"afmhot", ColorMapSource::External, qRgb(0, 0, 0), qRgb(255, 255, 255)},
        {"gray", ColorMapSource::External, qRgb(0, 0, 0), qRgb(255, 255, 255)},
        {"hot", ColorMapSource::External, qRgb(0, 0, 0), qRgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        const auto lut = colormap::get(c.name, c.source)->getLookupTable(256);
        ASSERT_EQ(lut.size(), 256u);
        EXPECT_EQ(lut.front(), c.first) << c.name;
        EXPECT_EQ(lut.back(), c.last) << c.name;
    }
    // afmhot at the middle: red full, green half, no blue.
    const auto afm = colormap::get("afmhot", ColorMapSource::External)->getLookupTable(256);
    EXPECT_EQ(afm[128], qRgb(255, 129, 1));
    // turbo runs from dark blue-violet through green to dark red.
    const auto turbo = colormap::get("turbo")->getLookupTable(256);
    EXPECT_GT(qBlue(turbo[40]), qRed(turbo[40]));
    EXPECT_GT(qGreen(turbo[128]), qBlue(turbo[128]));
    EXPECT_GT(qRed(turbo[230]), qGreen(turbo[230]));
    // CET-L1 is a grey ramp that rises monotonically.
    const auto grey = colormap::get("CET-L1")->getLookupTable(256);
    // Every entry must have equal red and blue, and red must not fall from one entry to the next.
    for (std::size_t i = 1; i < grey.size(); ++i) {
        EXPECT_EQ(qRed(grey[i]), qBlue(grey[i]));
        EXPECT_GE(qRed(grey[i]), qRed(grey[i - 1]));
    }
}

TEST(ColorMap, LookupTablesOfOtherSizesAndErrors) {
    const ColorMapPtr grey = colormap::get("CET-L1");
    // colormap::get returns the same pointer for the same name.
    EXPECT_EQ(grey, colormap::get("CET-L1"));  // one object per map
    const auto small = grey->getLookupTable(3);
    // Even a 3-entry table spans both ends of the map; a 1-entry table is refused.
    EXPECT_EQ(small.front(), qRgb(0, 0, 0));
    EXPECT_EQ(small.back(), qRgb(255, 255, 255));
    EXPECT_THROW(grey->getLookupTable(1), std::invalid_argument);
    // Without a source only the built-in collection is searched, so an external map's name throws
    // here.
    EXPECT_THROW(colormap::get("afmhot"), std::invalid_argument);  // not among the kit's own maps
    EXPECT_THROW(colormap::get("nope", ColorMapSource::External), std::invalid_argument);
    EXPECT_EQ(grey->toString(), "CET-L1");
}

// Runs the generator binary built beside the tests into a temporary file and compares its output
// byte for byte with the committed table file. The 30-second wait bounds a hung process.
TEST(ColorMap, CommittedTablesMatchTheGenerator) {
    QTemporaryDir dir;
    const QString out = dir.filePath("tables.inc");
    QProcess gen;
    gen.start(QUILMO_TEST_BIN_DIR "/generate_colormaps", {out});
    ASSERT_TRUE(gen.waitForFinished(30000));
    ASSERT_EQ(gen.exitCode(), 0);
    QFile a(out), b(QUILMO_TEST_SOURCE_DIR "/plotkit/src/ColorMapTables.inc");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll()) << "regenerate plotkit/src/ColorMapTables.inc";
}

namespace {

// Options for a non-interactive horizontal bar with levels and limits 0..255, rounding 1, and a
// grouped colour-map menu. As the tests below show, setting such a bar's levels does not reach its
// bound images.
ColorBarOptions fixedBar(const char* map, ColorMapSource source = ColorMapSource::Builtin) {
    ColorBarOptions o;
    o.values = {0, 255};
    o.limits = Levels{0, 255};
    o.rounding = 1;
    o.orientation = Qt::Horizontal;
    o.interactive = false;
    o.colorMap = colormap::get(map, source);
    o.menu = new ColorMapMenu(true);
    return o;
}

}  // namespace

// Binding several images gives each one the bar's map. A later map change emits one signal and
// redraws every image, but each image keeps its own levels.
TEST(ColorBar, DrivesTheColourMapOfEveryBoundImageButNotTheirLevels) {
    ColorBarItem bar(fixedBar("CET-L1"));
    ImageItem a, b;
    const float v[2] = {0, 255};
    a.setImage(v, 1, 2, Levels{0, 255});
    b.setImage(v, 1, 2, Levels{10, 20});
    bar.setImageItem(QList<ImageItem*>{&a, &b});
    EXPECT_EQ(a.colorMap(), bar.colorMap());
    EXPECT_EQ(b.colorMap(), bar.colorMap());

    QSignalSpy spy(&bar, &ColorBarItem::sigColorMapChanged);
    const ColorMapPtr turbo = colormap::get("turbo");
    bar.setColorMap(turbo);
    EXPECT_EQ(spy.count(), 1);
    const auto lut = turbo->getLookupTable(256);
    for (ImageItem* item : {&a, &b}) {
        EXPECT_EQ(item->colorMap(), turbo);
        // Pixel (1,0) holds 255, the top of levels 0..255, so it must take the last table entry.
        EXPECT_EQ(item->qimage().pixel(1, 0), lut[255]);
    }
    EXPECT_EQ(*b.levels(), (Levels{10, 20}));
    // Dragging a fixed bar changes nothing; its levels stay as created.
    bar.setLevels(Levels{30, 40});
    EXPECT_EQ(*b.levels(), (Levels{10, 20}));
}

TEST(ColorBar, LevelsAreRoundedAndKeptWithinTheLimits) {
    ColorBarOptions o = fixedBar("CET-L1");
    o.interactive = true;
    ColorBarItem bar(o);
    ImageItem img;
    const float v = 100;
    img.setImage(&v, 1, 1, Levels{0, 255});
    bar.setImageItem(&img);
    // With interactive on, -20.4 is clamped to the lower limit 0 and 100.6 rounds to 101 under
    // rounding 1, and the result is pushed to the image.
    bar.setLevels(Levels{-20.4, 100.6});
    EXPECT_EQ(bar.levels(), (Levels{0, 101}));
    EXPECT_EQ(*img.levels(), (Levels{0, 101}));
    // A horizontal bar has a bottom axis but no left one, so asking for "left" throws.
    EXPECT_THROW(bar.getAxis("left"), std::invalid_argument);
    bar.getAxis("bottom")->hide();
    EXPECT_FALSE(bar.getAxis("bottom")->isVisible());
}

// The listener connected here runs after the bar's own handler for the menu signal, so it already
// sees the new map.
TEST(ColorBar, MenuChoiceRecoloursBeforeOtherListenersHearOfIt) {
    ColorBarItem bar(fixedBar("afmhot", ColorMapSource::External));
    ImageItem img;
    const float v = 255;
    img.setImage(&v, 1, 1, Levels{0, 255});
    bar.setImageItem(&img);

    ColorMapPtr seenByListener;
    QObject::connect(bar.colorMapMenu(), &ColorMapMenu::sigColorMapTriggered,
                     [&](ColorMapPtr) { seenByListener = bar.colorMap(); });
    QAction* cet = bar.colorMapMenu()->actionFor("CET-L1", ColorMapSource::Builtin);
    ASSERT_NE(cet, nullptr);
    cet->trigger();
    EXPECT_EQ(bar.colorMap(), colormap::get("CET-L1"));
    EXPECT_EQ(seenByListener, colormap::get("CET-L1"));
    EXPECT_EQ(img.colorMap(), colormap::get("CET-L1"));

    QAction* afm = bar.colorMapMenu()->actionFor("afmhot", ColorMapSource::External);
    ASSERT_NE(afm, nullptr);
    afm->trigger();
    EXPECT_EQ(img.colorMap(), colormap::get("afmhot", ColorMapSource::External));
}

TEST(ColorMapMenu, OffersBothCollectionsInSubMenus) {
    ColorMapMenu menu(true);
    // With grouping on, the top level holds just two submenu actions; with grouping off, it holds
    // one action per built-in map.
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "Built-in");
    EXPECT_EQ(menu.actions()[1]->text(), "External");
    for (const char* name : {"CET-L1", "turbo"}) EXPECT_NE(menu.actionFor(name, ColorMapSource::Builtin), nullptr);
    EXPECT_NE(menu.actionFor("afmhot", ColorMapSource::External), nullptr);
    ColorMapMenu flat(false);
    EXPECT_EQ(flat.actions().size(), colormap::listMaps(ColorMapSource::Builtin).size());
}

// Setting the current colour emits nothing. Passing false emits only sigColorChanging, and a later
// default call with that same colour then emits sigColorChanged once, carrying the button.
TEST(ColorButton, ReportsAChangeOnceAndNeverForTheSameColour) {
    ColorButton button(QColor(255, 0, 0));
    QSignalSpy changed(&button, &ColorButton::sigColorChanged);
    QSignalSpy changing(&button, &ColorButton::sigColorChanging);
    button.setColor(QColor(255, 0, 0));
    EXPECT_EQ(changed.count(), 0);
    button.setColor(QColor(0, 255, 0), false);
    EXPECT_EQ(changing.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    button.setColor(QColor(0, 255, 0));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<ColorButton*>(), &button);
    EXPECT_EQ(button.color(), QColor(0, 255, 0));
}
