// Colour maps chosen in the colour bars' menus reach what they colour: the OCTA
// overlay drawn over the left B-frame, the grey B-frames, the en-face map and
// the 3-D surface of the en-face boundary. On a virtual display, with the 3-D view.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include <vtkActor.h>
#include <vtkLookupTable.h>
#include <vtkPolyDataMapper.h>
#include <vtkUnsignedCharArray.h>

#include "edit_fixture.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorMap.h"
#include "plotkit/ColorMapMenu.h"
#include "plotkit/ImageItem.h"

namespace {

constexpr std::size_t kFrames = 4, kDepth = 6, kColumns = 256;

// A map of the menu's built-in collection, or of its external one.
plotkit::ColorMapPtr map_named(const char* name) {
    const auto source = plotkit::colormap::listMaps(plotkit::ColorMapSource::Builtin).contains(name)
                            ? plotkit::ColorMapSource::Builtin
                            : plotkit::ColorMapSource::External;
    return plotkit::colormap::get(name, source);
}

// Chooses a map in a bar's menu, as the user's click does.
void pick(plotkit::ColorBarItem* bar, const plotkit::ColorMapPtr& map) {
    QAction* entry = bar->colorMapMenu()->actionFor(map->name(), map->source());
    ASSERT_NE(entry, nullptr) << map->name().toStdString();
    entry->trigger();
}

// Every opaque pixel of a picture is a colour of `map`, and more than one of them is used.
void expect_painted_with(const QImage& picture, const plotkit::ColorMapPtr& map, const char* what) {
    ASSERT_FALSE(picture.isNull()) << what;
    const auto table = map->getLookupTable(256);
    const std::set<QRgb> colours(table.begin(), table.end());
    std::set<QRgb> used;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qAlpha(p) == 255) used.insert(p);
        }
    std::vector<QRgb> foreign;
    std::set_difference(used.begin(), used.end(), colours.begin(), colours.end(), std::back_inserter(foreign));
    EXPECT_TRUE(foreign.empty()) << what << ": " << foreign.size() << " colours not of the map";
    EXPECT_GT(used.size(), 1u) << what;
}

class ViewColourMaps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VTK_AVAILABLE()) << "needs an OpenGL display";
        // OCT and OCTA rise from 0 at column 0 to 255 at the last column.
        quilmo::Array ramp = quilmo::Array::from_shape({kFrames, kDepth, kColumns});
        for (std::size_t f = 0; f < kFrames; ++f)
            for (std::size_t d = 0; d < kDepth; ++d)
                for (std::size_t c = 0; c < kColumns; ++c) ramp(f, d, c) = float(c);
        host_.load(quilmo::make_array(ramp));
        host_.octa_data = quilmo::make_array(ramp);
        // The en-face boundary (ILM) deepens along the columns: a map with relief.
        for (std::size_t f = 0; f < kFrames; ++f)
            for (std::size_t c = 0; c < kColumns; ++c) host_.gCurve_data->curves.at("ILM")(f, c) = 2.0 + double(c % 4);
        view_.resize(1200, 800);
        view_.show();
        view_.onTabChanged();
        QCoreApplication::processEvents();
        view_.refreshes.clear();
    }

    viewtest::EditHost host_;
    viewtest::EditView view_{&host_};
};

}  // namespace

TEST_F(ViewColourMaps, OctaMapColoursTheOverlayAsDrawn) {
    // Overlay pixel at column c: table entry c of the bar's map, opacity c.
    auto expect_overlay_from = [&](const plotkit::ColorMapPtr& map) {
        const QImage& overlay = view_.imgItem_bframe_octa_a->qimage();
        ASSERT_EQ(overlay.size(), QSize(int(kColumns), int(kDepth)));
        const auto table = map->getLookupTable(256);
        std::vector<QRgb> drawn, wanted;
        for (int c = 0; c < int(kColumns); ++c) {
            const QRgb e = table[std::size_t(c)];
            drawn.push_back(overlay.pixel(c, 2));
            wanted.push_back(qPremultiply(qRgba(qRed(e), qGreen(e), qBlue(e), c)));
        }
        EXPECT_EQ(drawn, wanted) << map->name().toStdString();
    };
    ASSERT_EQ(view_.bframeA_cmpbar->colorMap()->name(), "afmhot");
    expect_overlay_from(view_.bframeA_cmpbar->colorMap());
    const QImage before = view_.imgItem_bframe_octa_a->qimage();

    pick(view_.bframeA_cmpbar, map_named("turbo"));
    expect_overlay_from(map_named("turbo"));
    EXPECT_NE(view_.imgItem_bframe_octa_a->qimage(), before);
    EXPECT_EQ(view_.refreshes, std::vector<UpdateUIItems>{UpdateUIItems{.bframeA_octa = true}});

    // Back to the first map: the colours follow again.
    pick(view_.bframeA_cmpbar, map_named("afmhot"));
    EXPECT_EQ(view_.imgItem_bframe_octa_a->qimage(), before);
}

TEST_F(ViewColourMaps, GreyAndEnfaceMapsRecolourTheirImages) {
    struct Case {
        plotkit::ColorBarItem* bar;
        const char* map;
        std::vector<plotkit::ImageItem*> images;
    };
    const Case cases[] = {
        {view_.bframeB_cmpbar, "turbo", {view_.imgItem_bframe_oct_a, view_.imgItem_bframe_oct_b}},
        {view_.enfaceA_cmpbar, "afmhot", {view_.imgItem_enface}},
    };
    for (const Case& c : cases) {
        std::vector<QImage> before;
        for (auto* image : c.images) before.push_back(image->qimage());
        pick(c.bar, map_named(c.map));
        for (std::size_t i = 0; i < c.images.size(); ++i) {
            expect_painted_with(c.images[i]->qimage(), map_named(c.map), c.map);
            EXPECT_NE(c.images[i]->qimage(), before[i]) << c.map;
        }
    }
}

TEST_F(ViewColourMaps, EnfaceMapColoursThe3dSurface) {
    vtkPolyDataMapper* mapper = view_.curve_vtk_mapper;
    ASSERT_TRUE(view_.curve_vtk_actor->GetVisibility());
    ASSERT_NE(mapper->GetInput(), nullptr);
    // The surface's colours: each point's scalar through the mapper's table.
    auto surface_colours = [&] {
        std::set<QRgb> used;
        vtkUnsignedCharArray* rgba = mapper->MapScalars(1.0);
        for (vtkIdType i = 0; rgba && i < rgba->GetNumberOfTuples(); ++i) {
            const unsigned char* p = rgba->GetPointer(4 * i);
            used.insert(qRgba(p[0], p[1], p[2], p[3]));
        }
        return used;
    };
    const std::set<QRgb> before = surface_colours();

    const plotkit::ColorMapPtr afmhot = map_named("afmhot");
    pick(view_.enfaceA_cmpbar, afmhot);
    EXPECT_EQ(view_.refreshes, std::vector<UpdateUIItems>{UpdateUIItems{.enfaceB_img = true}});

    auto* lut = vtkLookupTable::SafeDownCast(mapper->GetLookupTable());
    ASSERT_NE(lut, nullptr);
    ASSERT_EQ(lut->GetNumberOfTableValues(), 256);
    const auto table = afmhot->getLookupTable(256);
    std::vector<QRgb> entries;
    for (int i = 0; i < 256; ++i) {
        double rgba[4];
        lut->GetTableValue(i, rgba);
        entries.push_back(qRgba(int(std::lround(rgba[0] * 255)), int(std::lround(rgba[1] * 255)),
                                int(std::lround(rgba[2] * 255)), int(std::lround(rgba[3] * 255))));
    }
    EXPECT_EQ(entries, table);  // opaque, entry by entry
    EXPECT_TRUE(mapper->GetScalarVisibility());
    const std::set<QRgb> after = surface_colours();
    EXPECT_GT(after.size(), 1u);
    EXPECT_NE(after, before);
    const std::set<QRgb> colours(table.begin(), table.end());
    EXPECT_TRUE(std::includes(colours.begin(), colours.end(), after.begin(), after.end()));
}
