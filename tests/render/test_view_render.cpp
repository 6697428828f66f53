// The layer segmentation view's refresh on the offscreen platform: which flags
// draw what and in which order, the volume hand-over cache, the browse redraw,
// the B-frame images and curves and the en-face plot. The 3-D scene needs
// OpenGL and is covered by test_view_render_3d.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <xtensor/xview.hpp>

#include "render_fixture.h"
#include "Lamivor.h"
#include "ThrownMessage.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorButton.h"
#include "plotkit/Config.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "quilmo/Logging.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "plotkit/InfiniteLine.h"
#include "plotkit/PlotCurveItem.h"
#include "ui_Tovaril.h"

using quilmo::Array;
using quilmo::Curve;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// frames x depth x columns, value(f, d, c) = f + 2 d + 3 c (small enough to stay below 255).
quilmo::ArrayPtr ramp_volume(std::size_t frames, std::size_t depth, std::size_t cols) {
    Array v = Array::from_shape({frames, depth, cols});
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t d = 0; d < depth; ++d)
            for (std::size_t c = 0; c < cols; ++c) v(f, d, c) = float(f + 2 * d + 3 * c);
    return quilmo::make_array(std::move(v));
}

// A record of the given boundaries, each at depth `base + 10 k + f` (k: position).
quilmo::CurveDataPtr record_of(std::size_t frames, std::size_t cols, std::vector<std::string> keys,
                               double base = 20) {
    auto r = std::make_shared<quilmo::CurveData>();
    r->volume_size = {frames, 64, cols};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        Curve b = Curve::from_shape({frames, cols});
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < cols; ++c) b(f, c) = base + 10.0 * double(k) + double(f);
        r->curves.insert_or_assign(keys[k], b);
    }
    return r;
}

std::vector<std::string> all_keys() {
    return {quilmo::LAYER_BOUNDARY_KEYS.begin(), quilmo::LAYER_BOUNDARY_KEYS.end()};
}

// What the view shows, part by part.
struct Drawn {
    bool oct_a, octa_a, curves_a, oct_b, curves_b, enface, interp, indicator;
    bool operator==(const Drawn&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Drawn& d) {
        return os << d.oct_a << d.octa_a << d.curves_a << d.oct_b << d.curves_b << d.enface << d.interp
                  << d.indicator;
    }
};

Drawn drawn(const Lamivor& v) {
    return {!v.imgItem_bframe_oct_a->isEmpty(),  !v.imgItem_bframe_octa_a->isEmpty(),
            !v.bframe_plot_a->curves().empty(),  !v.imgItem_bframe_oct_b->isEmpty(),
            !v.bframe_plot_b->curves().empty(),  !v.imgItem_enface->isEmpty(),
            !v.imgItem_enface_interp_line->isEmpty(), v.enface_plot->indicator()->isVisible()};
}

// What the main window asks for when the frame changes.
UpdateUIItems frame_items() {
    return {.bframeA_oct = true, .bframeA_curve = true, .bframeB_oct = true, .bframeA_octa = true,
            .bframeB_curve = true, .enfaceA_indicators = true};
}

}  // namespace

class ViewRender : public ::testing::Test {
protected:
    void SetUp() override { makeView(); }

    // A new view over a main window without data (its construction already draws what it finds).
    void makeView() {
        view.reset();
        show_volume(host, nullptr);
        host.gCurve_data.reset();
        view = std::make_unique<Lamivor>(&host);
    }

    // A 6-frame volume of 8 rows and 5 columns with its OCTA twin and a full record.
    void loadSmallData() {
        show_volume(host, ramp_volume(6, 8, 5), ramp_volume(6, 8, 5));
        host.gCurve_data = record_of(6, 5, all_keys());
        host.frame->setValue(3);
    }

    // Key samples marked on the current record.
    void setMasks() {
        Lamivor::InterpMask mask = xt::zeros<std::uint8_t>(std::array<std::size_t, 2>{6, 5});
        mask(2, 1) = 1;
        view->interp_key_curve_ranges.emplace();
        view->interp_key_curve_ranges->insert_or_assign("ILM", mask);
        view->_interp_masks_record = host.gCurve_data;
    }

    FakeHost host;
    std::unique_ptr<Lamivor> view;
};

// The view module gives the plot kit its background as it loads. This test
// program loads no other module of the package, so a view built here, without
// the main window, shows the background that the view module set.
TEST_F(ViewRender, PanesShowTheViewModulesBackground) {
    EXPECT_EQ(plotkit::getConfigOption("background"), "#1515153c");
    const QColor background(0x15, 0x15, 0x15, 60);
    for (auto* pane : {view->imgView_bframe_a, view->imgView_bframe_b, view->imgView_enface, view->gr_wid_bf_a})
        EXPECT_EQ(pane->backgroundBrush().color(), background) << pane->objectName().toStdString();
}

TEST_F(ViewRender, EachFlagDrawsOnlyItsOwnPart) {
    struct Case {
        const char* flag;
        std::function<void(UpdateUIItems&)> set;
        Drawn expected;
    };
    const Case cases[] = {
        {"bframeA_oct", [](UpdateUIItems& u) { u.bframeA_oct = true; }, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"bframeA_octa", [](UpdateUIItems& u) { u.bframeA_octa = true; }, {0, 1, 0, 0, 0, 0, 0, 0}},
        {"bframeA_curve", [](UpdateUIItems& u) { u.bframeA_curve = true; }, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"bframeB_oct", [](UpdateUIItems& u) { u.bframeB_oct = true; }, {0, 0, 0, 1, 0, 0, 0, 0}},
        {"bframeB_curve", [](UpdateUIItems& u) { u.bframeB_curve = true; }, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"enfaceA_img", [](UpdateUIItems& u) { u.enfaceA_img = true; }, {0, 0, 0, 0, 0, 1, 0, 0}},
        {"enfaceA_interp", [](UpdateUIItems& u) { u.enfaceA_interp = true; }, {0, 0, 0, 0, 0, 0, 1, 0}},
        {"enfaceA_indicators", [](UpdateUIItems& u) { u.enfaceA_indicators = true; }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"enfaceB_img (3-D only)", [](UpdateUIItems& u) { u.enfaceB_img = true; }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"never read", [](UpdateUIItems& u) { u.bframeA_indicators = u.bframeB_indicators = u.enfaceB_indicators = true; },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"all", [](UpdateUIItems& u) { u = UpdateUIItems::All(); }, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        makeView();
        loadSmallData();
        setMasks();
        UpdateUIItems items;
        c.set(items);
        view->_refreshGUI(items);
        EXPECT_EQ(drawn(*view), c.expected) << c.flag;
    }
}

TEST_F(ViewRender, WithoutDataEveryStepClearsWhatItDraws) {
    loadSmallData();
    setMasks();
    view->_refreshGUI(UpdateUIItems::All());
    ASSERT_EQ(drawn(*view), (Drawn{1, 1, 1, 1, 1, 1, 1, 1}));
    show_volume(host, nullptr);
    host.gCurve_data.reset();
    view->interp_key_curve_ranges.reset();
    view->_refreshGUI(UpdateUIItems::All());
    EXPECT_EQ(drawn(*view), (Drawn{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(view->_enface_indicator_ready);
}

TEST_F(ViewRender, AFailingStepEndsTheRefreshAndWhatWasDrawnStays) {
    loadSmallData();
    host.gCurve_data->curves.erase("ILM");  // the en-face boundary
    EXPECT_EQ(message_of([&] { view->_refreshGUI(UpdateUIItems::All()); }),
              "the segmentation has no boundary \"ILM\"");
    // B-frames (steps 1 to 5) drawn; en-face image failed; indicator (step 8) not run.
    EXPECT_EQ(drawn(*view), (Drawn{1, 1, 1, 1, 1, 0, 0, 0}));
    // Without the en-face image the indicator draws: a missing slab is no failure for it.
    EXPECT_NO_THROW(view->_refreshGUI({.enfaceA_indicators = true}));
    EXPECT_TRUE(view->enface_plot->indicator()->isVisible());
}

TEST_F(ViewRender, AVolumeIsHandedToBothPlotsOncePerObject) {
    // Nothing loaded: the plots are not called at all.
    view->_refreshGUI();
    EXPECT_EQ(view->bframe_plot_a->volumeData(), nullptr);

    const auto volume = ramp_volume(4, 8, 5);
    show_volume(host, volume);
    view->_refreshGUI();  // no flag: the common preparation alone hands it over
    EXPECT_EQ(view->bframe_plot_a->volumeData(), volume);
    EXPECT_EQ(view->bframe_plot_b->volumeData(), volume);

    // Refreshing with the same object hands nothing again.
    const auto marker = ramp_volume(1, 1, 1);
    view->bframe_plot_a->setVolumeData(marker);
    for (int i = 0; i < 100; ++i) view->_refreshGUI(frame_items());
    EXPECT_EQ(view->bframe_plot_a->volumeData(), marker);

    // A new object of equal contents is a new volume.
    const auto twin = ramp_volume(4, 8, 5);
    show_volume(host, twin);
    view->_refreshGUI();
    EXPECT_EQ(view->bframe_plot_a->volumeData(), twin);
    EXPECT_EQ(view->bframe_plot_b->volumeData(), twin);

    // A flatten choice without flattened volumes: the empty volume, once.
    host.flatten->setCurrentText("Fitting");
    view->_refreshGUI(frame_items());
    ASSERT_NE(view->bframe_plot_a->volumeData(), nullptr);
    EXPECT_EQ(view->bframe_plot_a->volumeData()->shape(), (Array::shape_type{0, 0, 0}));
    EXPECT_EQ(view->bframe_plot_b->volumeData()->size(), 0u);
    EXPECT_TRUE(view->imgItem_bframe_oct_a->isEmpty());
    view->bframe_plot_a->setVolumeData(marker);
    view->_refreshGUI();
    EXPECT_EQ(view->bframe_plot_a->volumeData(), marker);

    // After a reset of the caches the same volume goes over again.
    host.flatten->setCurrentText("None");
    view->_refreshGUI();
    view->bframe_plot_a->setVolumeData(marker);
    view->_invalidateVolumeCache();
    view->_refreshGUI();
    EXPECT_EQ(view->bframe_plot_a->volumeData(), twin);
}

TEST_F(ViewRender, FlattenChoiceShowsTheFlattenedPairAndShiftsTheCurves) {
    loadSmallData();
    host.oct_data_flatten = ramp_volume(6, 8, 5);
    host.octa_data_flatten = host.octa_data;
    host.gCurve_data->flatten_offset = 40.0;
    host.flatten->setCurrentText("Fitting");
    EXPECT_EQ(view->_getOctVolumeData().first, host.oct_data_flatten);
    view->_refreshGUI(frame_items());
    EXPECT_EQ(view->bframe_plot_a->volumeData(), host.oct_data_flatten);
    // Frame 3: ILM (position 1) lies at 20 + 10 + 2 = 32, shown at 72.
    EXPECT_EQ(view->bframe_plot_a->curves()[1][0], 72);
    EXPECT_EQ(view->bframe_plot_b->curves()[1][4], 72);
}

TEST_F(ViewRender, BrowseRedrawDrawsEachFrameOnceAndOnlyMovesTheIndicator) {
    loadSmallData();
    host.octa->setChecked(false);
    view->_refreshGUI(UpdateUIItems::All());  // full draw: indicator ready, overlay cleared
    QSignalSpy images(view->imgItem_bframe_oct_a, &plotkit::ImageItem::imageChanged);
    QSignalSpy moved(view->enface_plot, &quilmo::utils::IndicatorPlot::sigIndicatorChanged);

    host.frame->setValue(5);
    view->isTranspose = true;  // not drawn yet: the browse path must leave the orientation alone
    view->_refreshBrowseFrame();
    EXPECT_EQ(images.count(), 1);
    EXPECT_EQ(view->_last_browse_frame_idx, 4);
    EXPECT_EQ(view->enface_plot->indicatorPos()[1], 4.5);  // frame 5: display row 4 of 6
    EXPECT_FALSE(view->enface_plot->isTransposed());
    EXPECT_TRUE(view->imgItem_bframe_octa_a->isEmpty());  // the overlay step does not run
    // Both B-frames show frame 5's boundaries: boundary k at 20 + 10 k + 4.
    for (auto* plot : {view->bframe_plot_a, view->bframe_plot_b}) {
        ASSERT_EQ(plot->curves().size(), 14u);
        for (std::size_t k = 0; k < 14; ++k) {
            EXPECT_EQ(plot->curves()[k], std::vector<double>(5, 24.0 + 10.0 * double(k))) << k;
            EXPECT_EQ(plot->curveItem(k)->yData(), std::vector<double>(5, 24.5 + 10.0 * double(k))) << k;
        }
    }

    view->_refreshBrowseFrame();  // same frame: nothing
    EXPECT_EQ(images.count(), 1);
    view->_last_browse_frame_idx = -1;  // the main window's full redraw in between
    view->_refreshBrowseFrame();
    EXPECT_EQ(images.count(), 2);
    EXPECT_EQ(moved.count(), 0);

    // With the OCTA box checked the browse redraw draws the overlay too.
    host.octa->setChecked(true);
    host.frame->setValue(6);
    view->_refreshBrowseFrame();
    EXPECT_FALSE(view->imgItem_bframe_octa_a->isEmpty());
    EXPECT_EQ(view->bframe_plot_b->curveItem(1)->yData(), std::vector<double>(5, 35.5));

    // Without a full draw since the record went away, a browse redraw takes the full path.
    host.gCurve_data.reset();
    view->_refreshGUI(frame_items());
    EXPECT_FALSE(view->_enface_indicator_ready);
    loadSmallData();
    host.frame->setValue(2);
    view->_refreshBrowseFrame();
    EXPECT_TRUE(view->_enface_indicator_ready);
    EXPECT_TRUE(view->enface_plot->isTransposed());
}

TEST_F(ViewRender, BframePixelsFollowTheGreyWindowAndTheOctaColourTable) {
    // One frame of 1 x 3 pixels: OCT 0, 102, 255; OCTA 0, 127.9, 255.
    show_volume(host, quilmo::make_array(Array{{{0.0f, 102.0f, 255.0f}}}),
                    quilmo::make_array(Array{{{0.0f, 127.9f, 255.0f}}}));
    view->ui->doubleSpinBox_bframeB_cmbar_low->setValue(0.2);   // 51
    view->ui->doubleSpinBox_bframeB_cmbar_high->setValue(0.6);  // 153
    view->bframeA_cmpbar->setColorMap(plotkit::colormap::get("turbo"));
    view->_refreshGUI(frame_items());

    const auto grey = view->bframeB_cmpbar->colorMap()->getLookupTable(256);
    const QImage& a = view->imgItem_bframe_oct_a->qimage();
    ASSERT_EQ(a.size(), QSize(3, 1));
    EXPECT_EQ(a.pixel(0, 0), grey[0]);
    EXPECT_EQ(a.pixel(1, 0), grey[128]);  // (102 - 51) / 102 = 0.5 of the window
    EXPECT_EQ(a.pixel(2, 0), grey[255]);
    EXPECT_EQ(view->imgItem_bframe_oct_b->qimage(), a);  // fast scan: the same picture

    const auto turbo = plotkit::colormap::get("turbo")->getLookupTable(256);
    const QImage& o = view->imgItem_bframe_octa_a->qimage();
    EXPECT_EQ(qAlpha(o.pixel(0, 0)), 0);  // 0: fully transparent
    EXPECT_EQ(o.pixel(2, 0), turbo[255]);  // 255: the map's end colour, opaque
    const QRgb e = turbo[127];             // 127.9: entry 127 at alpha 127.9
    EXPECT_EQ(o.pixel(1, 0), qPremultiply(qRgba(qRed(e), qGreen(e), qBlue(e), 128)));
}

TEST_F(ViewRender, OctaColourTableIsRebuiltForAnotherMapObjectOnly) {
    loadSmallData();
    const UpdateUIItems octa{.bframeA_octa = true};
    view->_refreshGUI(octa);
    const plotkit::ColorMapPtr first = view->_cached_octa_cmap;
    ASSERT_EQ(first, view->bframeA_cmpbar->colorMap());
    view->_refreshGUI(octa);
    EXPECT_EQ(view->_cached_octa_cmap, first);

    // Same colours, another object: built again from it.
    const auto table = first->getLookupTable(256);
    auto twin = std::make_shared<const plotkit::ColorMap>(first->name(), first->source(), table);
    view->bframeA_cmpbar->setColorMap(twin);
    view->_refreshGUI(octa);
    EXPECT_EQ(view->_cached_octa_cmap, twin);
    view->_invalidateVolumeCache();
    EXPECT_FALSE(view->_cached_octa_lut.has_value());
}

TEST_F(ViewRender, SlowScanShowsDepthByFramesAndClearsPastTheLastColumn) {
    loadSmallData();  // 6 frames, 5 columns
    view->bframe_b_type = "Slow";
    host.frame->setValue(2);
    view->_refreshGUI(frame_items());
    const auto* right = view->imgItem_bframe_oct_b;
    EXPECT_EQ(right->width(), 6);
    EXPECT_EQ(right->height(), 8);
    // Column 1 of frame 4, row 2: 4 + 4 + 3.
    EXPECT_FLOAT_EQ(right->grayData()[2 * 6 + 4], 11.0f);
    EXPECT_EQ(view->bframe_plot_b->curves()[1].size(), 6u);

    host.frame->setValue(6);  // frame index 5: no sixth column
    view->_refreshGUI(frame_items());
    EXPECT_TRUE(view->imgItem_bframe_oct_b->isEmpty());
    EXPECT_FALSE(view->imgItem_bframe_oct_a->isEmpty());
    EXPECT_TRUE(std::isnan(view->bframe_plot_b->curves()[0][0]));
}

TEST_F(ViewRender, OctaVolumeWithFewerFramesClearsTheOverlay) {
    loadSmallData();
    host.octa_data = ramp_volume(2, 8, 5);
    host.frame->setValue(4);
    view->_refreshGUI(frame_items());
    EXPECT_TRUE(view->imgItem_bframe_octa_a->isEmpty());
    EXPECT_FALSE(view->imgItem_bframe_oct_a->isEmpty());
}

TEST_F(ViewRender, CurvesCarryTheirStylesInTheRecordsOrder) {
    show_volume(host, ramp_volume(6, 8, 5));
    host.gCurve_data = record_of(6, 5, {"RPEBM", "ILM", "PVD"});
    host.frame->setValue(1);
    host.roiTop->setValue(30);
    host.roiBot->setValue(10);  // handed over as it is
    auto& ilm = view->curve_ui_mapping.at("ILM");
    ilm.line->setCurrentIndex(1);
    ilm.color->setColor(QColor(1, 2, 3, 4));
    view->curve_ui_mapping.at("RPEBM").visible->setChecked(false);
    view->_refreshGUI(frame_items());

    for (auto* plot : {view->bframe_plot_a, view->bframe_plot_b}) {
        ASSERT_EQ(plot->curves().size(), 3u);
        EXPECT_EQ(plot->curves()[0][0], 20);  // RPEBM first, as the record has it
        EXPECT_EQ(plot->curves()[1][0], 30);
        EXPECT_EQ(plot->volumeGCurves().get(), &host.gCurve_data->curves);  // the record's own map
    }
    EXPECT_EQ(view->bframe_plot_a->roi(), (std::array<double, 2>{30, 10}));
    EXPECT_FALSE(view->bframe_plot_b->roi().has_value());
    // Pens come from the side panel rows of the curves' keys.
    const auto* hidden = view->bframe_plot_b->curveItem(0);
    const auto* solid = view->bframe_plot_b->curveItem(1);
    const auto* dashed = view->bframe_plot_b->curveItem(2);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(solid->pen().style(), Qt::SolidLine);
    EXPECT_EQ(solid->pen().color(), QColor(1, 2, 3, 4));
    EXPECT_EQ(solid->pen().widthF(), 3.0);
    EXPECT_EQ(dashed->pen().style(), Qt::DashLine);

    // A boundary the side panel does not know ends the refresh with its name.
    host.gCurve_data->curves.insert_or_assign("XYZ", Curve::from_shape({6, 5}));
    EXPECT_EQ(message_of([&] { view->_refreshGUI(frame_items()); }),
              "the segmentation's boundary \"XYZ\" has no row in the side panel");
}

TEST_F(ViewRender, EnfaceMapIsSquareWithItsFrameScaleTransposedOrNot) {
    // 128 frames x 512 columns.
    show_volume(host, ramp_volume(128, 4, 512));
    host.gCurve_data = record_of(128, 512, {"ILM"});
    view->ui->doubleSpinBox_enfaceA_cmbar_low->setValue(0.2);
    view->ui->doubleSpinBox_enfaceA_cmbar_high->setValue(0.8);
    Lamivor::InterpMask mask = xt::zeros<std::uint8_t>(std::array<std::size_t, 2>{128, 512});
    xt::view(mask, 10, xt::range(100, 150)) = 1;
    view->interp_key_curve_ranges.emplace();
    view->interp_key_curve_ranges->insert_or_assign("ILM", mask);
    view->_interp_masks_record = host.gCurve_data;
    QSignalSpy moved(view->enface_plot, &quilmo::utils::IndicatorPlot::sigIndicatorChanged);

    for (bool transposed : {false, true}) {
        view->isTranspose = transposed;
        view->indicatorDirection = transposed ? 0 : 1;
        for (int frame : {1, 128}) {
            host.frame->setValue(frame);
            view->_refreshGUI(UpdateUIItems::All());
            EXPECT_EQ(view->_enface_display_side, 512);
            EXPECT_EQ(view->_enface_frame_scale, 4.0);
            EXPECT_EQ(view->imgItem_enface->width(), 512);
            EXPECT_EQ(view->imgItem_enface->height(), 512);
            EXPECT_EQ(view->imgItem_enface->levels(), (plotkit::Levels{51.0, 204.0}));
            EXPECT_EQ(view->enface_plot->plotSize(), (std::array<double, 2>{512, 512}));
            // The middle of the frame's display rows: 0..2 for the first, 509..511 for the last.
            const double p = frame == 1 ? 1.5 : 510.5;
            EXPECT_EQ(view->enface_plot->indicatorPos(), (std::array<double, 2>{p, p}));
            EXPECT_EQ(view->enface_plot->isTransposed(), transposed);
            EXPECT_EQ(view->enface_plot->direction(), transposed ? 0 : 1);
        }
        // Frame 10 covers display rows 39..42 (positions rounded half to even); columns stay.
        const QImage& overlay = view->imgItem_enface_interp_line->qimage();
        const auto at = [&](int frameRow, int column) {
            return transposed ? overlay.pixel(frameRow, column) : overlay.pixel(column, frameRow);
        };
        EXPECT_EQ(at(40, 120), qRgba(255, 0, 255, 255)) << transposed;
        EXPECT_EQ(at(39, 100), qRgba(255, 0, 255, 255)) << transposed;
        EXPECT_EQ(qAlpha(at(38, 120)), 0) << transposed;
        EXPECT_EQ(qAlpha(at(43, 120)), 0) << transposed;
        EXPECT_EQ(qAlpha(at(40, 150)), 0) << transposed;
    }
    EXPECT_EQ(moved.count(), 0);  // the program's moves never come back as a user's choice
}

// The indicator lies in the middle of the display rows that show the current
// frame, and dragging it to any row chooses the frame shown there: read off the
// en-face image itself, stretched (64 frames on 512) or not, transposed or not.
TEST_F(ViewRender, IndicatorMarksTheShownFramesRowsAndDraggingChoosesTheFrameShown) {
    struct Case {
        std::size_t frames, cols;
    };
    for (const Case& c : {Case{64, 512}, Case{20, 20}, Case{30, 12}}) {
        makeView();
        show_volume(host, ramp_volume(c.frames, 4, c.cols));
        // ILM lies one row deeper per frame: every frame has its own grey.
        host.gCurve_data = record_of(c.frames, c.cols, {"ILM"});
        for (bool transposed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.frames << " x " << c.cols << (transposed ? " transposed" : ""));
            view->isTranspose = transposed;
            view->indicatorDirection = transposed ? 0 : 1;
            host.frame->setValue(1);
            view->_refreshGUI(UpdateUIItems::All());
            const auto& gray = view->imgItem_enface->grayData();
            const int side = view->imgItem_enface->height();
            ASSERT_EQ(side, int(std::max(c.frames, c.cols)));
            // The frame a display row (a column when transposed) shows.
            std::vector<int> shown(static_cast<std::size_t>(side));
            for (int r = 0; r < side; ++r) {
                const float g = transposed ? gray[std::size_t(r)] : gray[std::size_t(r) * std::size_t(side)];
                shown[std::size_t(r)] = int(std::lround(double(c.frames - 1) * (1.0 - g / 255.0)));
            }
            for (int frame = 1; frame <= int(c.frames); ++frame) {
                host.frame->setValue(frame);
                view->_refreshGUI({.enfaceA_indicators = true});
                const auto first = std::find(shown.begin(), shown.end(), frame - 1) - shown.begin();
                const auto end = std::find_if(shown.begin() + first, shown.end(), [&](int f) { return f != frame - 1; }) -
                                 shown.begin();
                const double p = view->enface_plot->indicatorPos()[transposed ? 0 : 1];
                EXPECT_EQ(p, double(first + end) / 2.0) << "frame " << frame;
                EXPECT_EQ(view->enface_plot->indicator()->value(), p) << "frame " << frame;
            }
            // Dragging: each row chooses the frame it shows; the indicator's own place chooses its frame.
            for (int r = 0; r < side; ++r) {
                host.frame->setValue(shown[std::size_t(r)] == 0 ? 2 : 1);
                const double at = r + 0.5;
                emit view->enface_plot->sigIndicatorChanged({at, at});
                ASSERT_EQ(host.frame->value(), shown[std::size_t(r)] + 1) << "row " << r;
            }
            for (int frame : {1, int(c.frames) / 2, int(c.frames)}) {
                host.frame->setValue(frame);
                view->_refreshGUI({.enfaceA_indicators = true});
                const double p = view->enface_plot->indicatorPos()[transposed ? 0 : 1];
                host.frame->setValue(frame == 1 ? 2 : 1);
                emit view->enface_plot->sigIndicatorChanged({p, p});
                EXPECT_EQ(host.frame->value(), frame);
            }
        }
    }
}

TEST_F(ViewRender, EnfaceImageIsTheHeightScaledShallowestWhite) {
    show_volume(host, ramp_volume(2, 4, 2));
    auto r = record_of(2, 2, {"ILM"});
    r->curves.at("ILM") = Curve{{10, 20}, {30, 40}};
    host.gCurve_data = r;
    view->_refreshGUI({.enfaceA_img = true});
    const auto& gray = view->imgItem_enface->grayData();
    ASSERT_EQ(gray.size(), 4u);
    const float expected[] = {255, 170, 85, 0};  // base 2 (frames) minus the depth, scaled
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(gray[i], expected[i], 1e-3) << i;
    EXPECT_EQ(view->_enface_frame_scale, 1.0);
}

TEST_F(ViewRender, BadInputDrawsWhatItCanAndLogsOneClearLine) {
    quilmo::LogCapture log;
    const auto refreshAll = [&] { view->runSlot("onTabChanged", [&] { view->onTabChanged(); }); };

    // NaN depths: the curves have gaps, the en-face map a transparent sample; no failure.
    loadSmallData();
    host.gCurve_data->curves.at("ILM")(2, 1) = kNaN;
    refreshAll();
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(drawn(*view), (Drawn{1, 1, 1, 1, 1, 1, 0, 1}));
    EXPECT_TRUE(std::isnan(view->bframe_plot_a->curves()[1][1]));

    // An empty volume: nothing to show in the B-frames, the rest is drawn.
    show_volume(host, quilmo::make_array(Array::from_shape({0, 0, 0})));
    refreshAll();
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(view->imgItem_bframe_oct_a->isEmpty());
    EXPECT_TRUE(view->imgItem_bframe_oct_b->isEmpty());

    // A record without the en-face boundary: one line naming it.
    loadSmallData();
    host.gCurve_data->curves.erase("ILM");
    refreshAll();
    const auto lines = log.records(Lamivor::logger().categoryName());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find("the segmentation has no boundary \"ILM\""), std::string::npos);
    EXPECT_FALSE(view->imgItem_bframe_oct_a->isEmpty());
}
