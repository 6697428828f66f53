// The view as construction leaves it: theme, state, devices, side panel,
// colour bars, panes, slab choice, and the 3-D pane without OpenGL.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <vtkCameraOrientationWidget.h>
#include <vtkRenderer.h>
#include <xtensor/xview.hpp>

#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorButton.h"
#include "plotkit/ColorMapMenu.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "plotkit/InfiniteLine.h"
#include "plotkit/PlotCurveItem.h"
#include "quilmo/AppContext.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Hestrel.h"
#include "ui_Tovaril.h"
#include "view_fixture.h"

namespace {

// The stylesheet that each colour-map menu is expected to carry when the view settles on the dark
// theme. kLight swaps the menu's background and text colours and keeps the same selection colour.
const QString kDark =
    "QMenu {background-color: rgb(37, 37, 38); color: rgb(240, 240, 240);} "
    "QMenu::item:selected {background-color: rgb(0, 120, 212);}";
const QString kLight =
    "QMenu {background-color: rgb(240, 240, 240); color: rgb(37, 37, 38);} "
    "QMenu::item:selected {background-color: rgb(0, 120, 212);}";

// The bars are read in a fixed order (B-frame A, B-frame B, en-face), so each test case's expected
// sheets match up by position.
std::vector<QString> menuSheets(const Lamivor& v) {
    std::vector<QString> out;
    for (auto* bar : {v.bframeA_cmpbar, v.bframeB_cmpbar, v.enfaceA_cmpbar}) out.push_back(bar->colorMapMenu()->styleSheet());
    return out;
}

// The widgets of a layout in item order (nullptr for a nested layout or spacer).
std::vector<QWidget*> widgetsOf(QLayout* layout) {
    std::vector<QWidget*> out;
    for (int i = 0; i < layout->count(); ++i) out.push_back(layout->itemAt(i)->widget());
    return out;
}

// Each test gets a device list built from an empty value list and a fake main window. Views built
// in a test therefore see no devices unless the test installs its own ScopedDevices, as the device
// test does.
class ViewState : public ::testing::Test {
protected:
    ScopedDevices devices{quilmo::ValueList{}};
    FakeHost host;
};

}  // namespace

// A theme manager on the context overrides the argument. Without one, the argument is kept
// verbatim as the theme. Only the exact lower-case "dark" gives the dark menu sheet: the
// capitalised "Dark" is stored as the theme, yet the menus still get the light sheet.
TEST_F(ViewState, ThemeComesFromTheHostsThemeManagerElseFromTheArgument) {
    std::unique_ptr<quilmo::AppContext> withManager(quilmo::AppContext::create_default("light"));
    auto withoutManager = std::make_unique<quilmo::AppContext>();
    struct Case {
        const char* name;
        quilmo::AppContext* context;
        QString argument;
        QString theme;
        std::vector<QString> sheets;
    };
    const Case cases[] = {
        {"no context", nullptr, "dark", "dark", {kDark, kDark, kDark}},
        {"no context, light", nullptr, "light", "light", {kLight, kLight, kLight}},
        {"no theme manager", withoutManager.get(), "Dark", "Dark", {kLight, kLight, kLight}},
        {"manager wins", withManager.get(), "dark", "light", {kLight, kLight, kLight}},
    };
    // A fresh view per case keeps one case's theme from leaking into the next. The case name is
    // streamed into each failure message.
    for (const auto& c : cases) {
        Lamivor v(&host, c.context, c.argument);
        EXPECT_EQ(v.theme, c.theme) << c.name;
        EXPECT_EQ(menuSheets(v), c.sheets) << c.name;
    }
}

TEST_F(ViewState, StartsWithTheDefaultDisplayAndEditingState) {
    Lamivor v(&host);
    EXPECT_EQ(v.parentWindow, &host);
    EXPECT_EQ(v.bframe_b_type, "Fast");
    EXPECT_FALSE(v.isTranspose);
    EXPECT_EQ(v.indicatorDirection, 1);
    EXPECT_FALSE(v.enableInterpolation);
    EXPECT_FALSE(v.interp_key_curve_ranges);
    EXPECT_FALSE(v.all_fluid_data);
    EXPECT_EQ(v.flatten_baseline, -1);
    EXPECT_FALSE(v.ort_session);
    EXPECT_TRUE(v.available_devices.empty());
    EXPECT_TRUE(v._cam_orient_needs_init);
    EXPECT_FALSE(v._cached_octa_lut);
    EXPECT_FALSE(v._enface_indicator_ready);
    EXPECT_EQ(v._last_browse_frame_idx, -1);
    EXPECT_EQ(v._enface_display_side, 1);
    EXPECT_EQ(v._enface_frame_scale, 1.0);
    // Two windows of their own until the main window places them.
    EXPECT_EQ(v.parentWidget(), nullptr);
    // Asserted rather than expected, because the next two lines dereference the panel.
    ASSERT_TRUE(v.LayerSegCtrlPanelWidget);
    EXPECT_EQ(v.LayerSegCtrlPanelWidget->parentWidget(), nullptr);
    EXPECT_EQ(v.LayerSegCtrlPanelWidget->objectName(), "LayerSegSideControlPanel");
}

// The combo box always starts with "AUTO" and stays on it, followed by one entry per reported
// device. A record without a name gets a generic label numbered from 1. A query that throws leaves
// only "AUTO" and logs one warning that carries the exception text.
TEST_F(ViewState, DeviceChoiceOffersAutoThenTheHostsDevices) {
    struct Case {
        const char* name;
        std::function<quilmo::ValueList()> query;
        QStringList items;
        std::size_t records;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"none", [] { return quilmo::ValueList{}; }, {"AUTO"}, 0, 0},
        {"two", [] { return quilmo::ValueList{device("CPUExecutionProvider", -1, "CPU"),
                                              device("OpenCLExecutionProvider", 0, "Radeon")}; },
         {"AUTO", "CPU", "Radeon"}, 2, 0},
        {"nameless", [] { return quilmo::ValueList{quilmo::ValueMap{{"device_id", 0}}}; }, {"AUTO", "Device 1"}, 1, 0},
        {"failing", []() -> quilmo::ValueList { throw std::runtime_error("OpenCL driver crashed"); }, {"AUTO"}, 0, 1},
    };
    for (const auto& c : cases) {
        // The case's own device query replaces the fixture's for this iteration only. The log
        // capture is also per case, so warnings are counted per case.
        ScopedDevices scoped(c.query);
        quilmo::LogCapture log;
        Lamivor v(&host);
        QComboBox* gpu = v.controlPanel->comboBox_gpu;
        QStringList items;
        for (int i = 0; i < gpu->count(); ++i) items << gpu->itemText(i);
        EXPECT_EQ(items, c.items) << c.name;
        EXPECT_EQ(gpu->currentIndex(), 0) << c.name;
        EXPECT_EQ(v.available_devices.size(), c.records) << c.name;
        const auto warnings = viewLines(log, QtWarningMsg);
        // Asserted, so that warnings[0] below is only read when the count is right.
        ASSERT_EQ(warnings.size(), c.warnings) << c.name;
        if (c.warnings) {
            EXPECT_NE(warnings[0].find("OpenCL driver crashed"), std::string::npos) << warnings[0];
        }
    }
}

TEST_F(ViewState, SidePanelRowsAndButtonsStartInTheirOffStates) {
    Lamivor v(&host);
    auto& p = *v.controlPanel;
    // The mapping must list the boundaries in exactly the shared key order, which is also the
    // order of the slab combo box tested further down.
    ASSERT_EQ(v.curve_ui_mapping.keys(),
              std::vector<std::string>(quilmo::LAYER_BOUNDARY_KEYS.begin(), quilmo::LAYER_BOUNDARY_KEYS.end()));
    for (const auto& [key, row] : v.curve_ui_mapping) {
        // Visibility box, colour button, line-style box, left to right.
        QHBoxLayout* rowLayout = nullptr;
        // A row is identified as the horizontal layout whose first item is the visibility box. Any
        // other layout that merely contains it is ignored.
        for (QHBoxLayout* candidate : row.visible->parentWidget()->findChildren<QHBoxLayout*>())
            if (candidate->indexOf(row.visible) == 0) rowLayout = candidate;
        ASSERT_TRUE(rowLayout) << key;
        EXPECT_EQ(widgetsOf(rowLayout), (std::vector<QWidget*>{row.visible, row.color, row.line})) << key;
        // The colour button takes no spare width, and the line-style box takes all of it.
        EXPECT_EQ(rowLayout->stretch(1), 0) << key;
        EXPECT_EQ(rowLayout->stretch(2), 1) << key;
    }
    EXPECT_EQ(v.curve_ui_mapping.at("ILM").color, v.ui_pushButton_ilm_color);
    EXPECT_EQ(v.curve_ui_mapping.at("CHOROID").line, p.comboBox_choroid_line);

    EXPECT_EQ(p.pushButton_Switch_Interp->text(), "Interpolation: OFF");
    EXPECT_EQ(p.pushButton_Switch_Interp->iconSize(), QSize(21, 21));
    EXPECT_FALSE(p.pushButton_Switch_Interp->icon().isNull());
    EXPECT_FALSE(p.pushButton_Restart_Interp->isEnabled());
    EXPECT_EQ(p.pushButton_Restart_Interp->text(), "Restart Interplation");
    EXPECT_TRUE(p.checkBox_sparse->isHidden());
    EXPECT_TRUE(p.checkBox_keep_fluid->isHidden());
    EXPECT_EQ(v.ui->pushButton_transp->toolTip(), "Transpose OFF");
    EXPECT_EQ(v.ui->pushButton_bframe_type->toolTip(), "Change to Slow Scan View");
    for (QPushButton* b : {v.ui->pushButton_layoutdirection, v.ui->pushButton_bframe_type, v.ui->pushButton_reset,
                           v.ui->pushButton_transp, v.ui->pushButton_hide_left, v.ui->pushButton_hide_right})
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
}

TEST_F(ViewState, TheReadmeOffersTheModelsThePanelLetsAUserChoose) {
    Lamivor v(&host);
    const QCheckBox& sparse = *v.controlPanel->checkBox_sparse;
    // The path comes from a build-time source-directory macro, so the test reads the checked-in
    // README and not a copy.
    QFile file(QStringLiteral(QUILMO_TEST_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // simplified() folds line breaks and runs of spaces into single spaces, so phrase matching
    // does not depend on how the README is wrapped.
    const QString readme = QString::fromUtf8(file.readAll()).simplified();
    // The passage on the AI button, up to the next part of its sentence.
    const qsizetype at = readme.indexOf("\"Run AI Segmentation\"");
    ASSERT_GE(at, 0);
    // The passage runs from the quoted button name up to the first semicolon after it.
    const QString passage = readme.mid(at, readme.indexOf(';', at) - at);
    ASSERT_TRUE(sparse.isHidden());
    // The box is not on screen: the sparse model is not the button's plain choice,
    // and the passage says where it is to be had.
    EXPECT_FALSE(passage.contains("full or the sparse model")) << passage.toStdString();
    // The box's own label text is looked up in the passage. Renaming the check box therefore also
    // requires the README to be updated.
    EXPECT_TRUE(passage.contains("\"" + sparse.text() + "\" box, hidden")) << passage.toStdString();
    EXPECT_TRUE(passage.contains("segmentation engine")) << passage.toStdString();
}

// Each boundary's colour button, its member and its row start with the
// boundary's colour; INLOPL and IZRPE share magenta.
TEST_F(ViewState, EveryBoundaryStartsWithItsTableColour) {
    Lamivor v(&host);
    struct Row {
        const char* key;
        plotkit::ColorButton* member;
        QColor colour;
    };
    const Row rows[] = {
        {"PVD", v.ui_pushButton_pvd_color, {172, 81, 252}},     {"ILM", v.ui_pushButton_ilm_color, {0, 255, 0}},
        {"NFLGCL", v.ui_pushButton_nflgcl_color, {0, 255, 255}}, {"GCLIPL", v.ui_pushButton_gclipl_color, {0, 155, 0}},
        {"IPLINL", v.ui_pushButton_iplinl_color, {255, 145, 0}}, {"INLOPL", v.ui_pushButton_inlopl_color, {255, 0, 255}},
        {"OPLONL", v.ui_pushButton_oplonl_color, {255, 255, 0}}, {"ELM", v.ui_pushButton_elm_color, {0, 155, 155}},
        {"EZ", v.ui_pushButton_ez_color, {255, 85, 55}},         {"EZIZ", v.ui_pushButton_eziz_color, {13, 255, 203}},
        {"IZRPE", v.ui_pushButton_izrpe_color, {255, 0, 255}},   {"RPEBM", v.ui_pushButton_rpebm_color, {0, 0, 255}},
        {"SATHAL", v.ui_pushButton_sathal_color, {255, 50, 150}},
        {"CHOROID", v.ui_pushButton_choroid_color, {250, 250, 55}},
    };
    // One table row per mapped boundary: a boundary added to the mapping without a row here fails
    // this count.
    ASSERT_EQ(std::size(rows), v.curve_ui_mapping.size());
    for (const Row& r : rows) {
        // Checked before color() is called on it.
        ASSERT_TRUE(r.member) << r.key;
        EXPECT_EQ(v.curve_ui_mapping.at(r.key).color, r.member) << r.key;
        EXPECT_EQ(r.member->color(), r.colour) << r.key;
    }
}

TEST_F(ViewState, ColourBarsAndPanesSitInTheirPlaces) {
    Lamivor v(&host);
    auto& ui = *v.ui;
    struct Bar {
        plotkit::ColorBarItem* bar;
        const char* map;
        plotkit::ColorMapSource source;
        QList<plotkit::ImageItem*> images;
    };
    // B-frame A's bar drives only the OCTA overlay, using an external map. B-frame B's bar drives
    // both grey B-frame images, and the en-face bar drives the height map.
    const Bar bars[] = {
        {v.bframeA_cmpbar, "afmhot", plotkit::ColorMapSource::External, {v.imgItem_bframe_octa_a}},
        {v.bframeB_cmpbar, "CET-L1", plotkit::ColorMapSource::Builtin, {v.imgItem_bframe_oct_a, v.imgItem_bframe_oct_b}},
        {v.enfaceA_cmpbar, "turbo", plotkit::ColorMapSource::Builtin, {v.imgItem_enface}},
    };
    for (const auto& b : bars) {
        EXPECT_EQ(b.bar->colorMap(), plotkit::colormap::get(b.map, b.source)) << b.map;
        EXPECT_FALSE(b.bar->isInteractive()) << b.map;
        EXPECT_EQ(b.bar->levels(), (plotkit::Levels{0, 255})) << b.map;
        EXPECT_EQ(b.bar->imageItems(), b.images) << b.map;
        EXPECT_FALSE(b.bar->getAxis("bottom")->isVisible()) << b.map;
    }
    // The bar keeps its space when hidden, so the row around it does not reflow.
    EXPECT_TRUE(v.bframeA_cmpbar->sizePolicy().retainSizeWhenHidden());
    EXPECT_EQ(v.gr_wid_bf_a->maximumSize(), QSize(3000, 22));

    // The en-face bar has no member of its own, so it is taken from its slot in the row. The row
    // check below then pins that slot.
    QWidget* enfaceBar = ui.horizontalLayout_31->itemAt(2)->widget();
    EXPECT_EQ(widgetsOf(ui.horizontalLayout_33),
              (std::vector<QWidget*>{ui.pushButton_hide_right, ui.pushButton_layoutdirection,
                                     ui.doubleSpinBox_bframeA_cmbar_low, v.gr_wid_bf_a, ui.doubleSpinBox_bframeA_cmbar_high}));
    EXPECT_EQ(widgetsOf(ui.horizontalLayout_36),
              (std::vector<QWidget*>{ui.pushButton_bframe_type, ui.doubleSpinBox_bframeB_cmbar_low, v.gr_wid_bf_b,
                                     ui.doubleSpinBox_bframeB_cmbar_high, ui.pushButton_hide_left}));
    EXPECT_EQ(widgetsOf(ui.horizontalLayout_31),
              (std::vector<QWidget*>{ui.comboBox_enfaceA_Slab, ui.doubleSpinBox_enfaceA_cmbar_low, enfaceBar,
                                     ui.doubleSpinBox_enfaceA_cmbar_high, ui.pushButton_transp}));
    EXPECT_EQ(enfaceBar->maximumHeight(), 22);
    // The B-frame A bar (index 3) absorbs the row's spare width, while the en-face bar (index 2)
    // does not stretch.
    EXPECT_EQ(ui.horizontalLayout_33->stretch(3), 1);
    EXPECT_EQ(ui.horizontalLayout_31->stretch(2), 0);
    // Each pane sits at index 1 of its column's vertical layout.
    EXPECT_EQ(ui.verticalLayout->itemAt(1)->widget(), v.imgView_bframe_a);
    EXPECT_EQ(ui.verticalLayout_2->itemAt(1)->widget(), v.imgView_bframe_b);
    EXPECT_EQ(ui.verticalLayout_3->itemAt(1)->widget(), v.imgView_enface);

    // Grey below the OCTA overlay; the interpolation overlay above the height map.
    for (auto [below, above] : {std::pair{v.imgItem_bframe_oct_a, v.imgItem_bframe_octa_a},
                                std::pair{v.imgItem_enface, v.imgItem_enface_interp_line}}) {
        // Same parent and equal z-value mean the stacking is decided by child order alone.
        // childItems() lists siblings in stacking order, so the later one draws on top.
        ASSERT_EQ(below->parentItem(), above->parentItem());
        EXPECT_EQ(below->zValue(), above->zValue());
        const auto siblings = below->parentItem()->childItems();
        EXPECT_LT(siblings.indexOf(below), siblings.indexOf(above));
    }
    EXPECT_FALSE(v.bframe_plot_a->isEditorMenuEnabled());
    EXPECT_TRUE(v.bframe_plot_b->isEditorMenuEnabled());
    EXPECT_EQ(v.bframe_plot_a->parentWindow(), &v);
    EXPECT_EQ(v.enface_plot->parentWindow(), &v);
    // The first context-menu action of every pane's scene starts hidden.
    for (auto* pane : {v.imgView_bframe_a, v.imgView_bframe_b, v.imgView_enface})
        EXPECT_FALSE(pane->graphicsScene()->contextMenuActions().first()->isVisible());
}

TEST_F(ViewState, SlabChoiceListsTheBoundariesAndStartsAtIlm) {
    Lamivor v(&host);
    QComboBox* slab = v.ui->comboBox_enfaceA_Slab;
    // Items are labelled "index.key" for all 14 boundaries, in the shared key order.
    ASSERT_EQ(slab->count(), 14);
    EXPECT_EQ(slab->itemText(0), "0.PVD");
    EXPECT_EQ(slab->itemText(9), "9.EZIZ");
    EXPECT_EQ(slab->itemText(10), "10.IZRPE");
    EXPECT_EQ(slab->itemText(13), "13.CHOROID");
    EXPECT_EQ(slab->currentText(), "1.ILM");
    EXPECT_EQ(v._get_slab_key(), "ILM");
    v._set_slab_by_key("RPEBM");
    EXPECT_EQ(slab->currentText(), "11.RPEBM");
    // A lower-case key still selects the boundary, and the getter returns the canonical upper-case
    // key.
    v._set_slab_by_key("rpebm");
    EXPECT_EQ(v._get_slab_key(), "RPEBM");

    QStringList modes;
    for (int i = 0; i < v.ui->comboBox_3d_mode->count(); ++i) modes << v.ui->comboBox_3d_mode->itemText(i);
    // The 3-D lighting modes come in this fixed order, and "Studio" is chosen at start.
    EXPECT_EQ(modes, (QStringList{"Headlight", "Three Lights", "Ambient", "Studio"}));
    EXPECT_EQ(v.ui->comboBox_3d_mode->currentText(), "Studio");
    EXPECT_FALSE(v.ui->checkBox_all_curves_3d->isChecked());
}

// The side is the larger dimension, and the scale is the side divided by the first dimension.
// {100, 250} gives side 250 and scale 250 / 100 = 2.5. {250, 100} gives side 250 and scale 250 /
// 250 = 1.0.
TEST_F(ViewState, SquareStateFollowsTheImageShape) {
    Lamivor v(&host);
    v._update_enface_square_state(quilmo::Array(xt::zeros<float>({100, 250})));
    EXPECT_EQ(v._enface_display_side, 250);
    EXPECT_DOUBLE_EQ(v._enface_frame_scale, 2.5);
    v._update_enface_square_state(quilmo::Curve(xt::zeros<double>({250, 100})));
    EXPECT_EQ(v._enface_display_side, 250);
    EXPECT_DOUBLE_EQ(v._enface_frame_scale, 1.0);
    // A one-dimensional shape is rejected with invalid_argument, and the previous side is kept.
    EXPECT_THROW(v._update_enface_square_state(quilmo::Array(xt::zeros<float>({7}))), std::invalid_argument);
    EXPECT_EQ(v._enface_display_side, 250);
}

TEST_F(ViewState, WithoutOpenGLThe3dPaneSaysSoAndNoVtkObjectExists) {
    // Clearing any forced value makes VTK_AVAILABLE() probe the display for real.
    setVtkAvailableForTesting(std::nullopt);
    quilmo::LogCapture log;
    // The test only has something to check where no OpenGL context can be made, so it is skipped
    // elsewhere.
    if (VTK_AVAILABLE()) GTEST_SKIP() << "this platform offers OpenGL even offscreen";
    {
        Lamivor first(&host);
        Lamivor second(&host);
        for (Lamivor* v : {&first, &second}) {
            EXPECT_EQ(v->glView, nullptr);
            EXPECT_FALSE(v->vtkRender);
            EXPECT_FALSE(v->cam_orient_manipulator);
            EXPECT_TRUE(v->_multi_curve_vtk_actors.empty());
            ASSERT_TRUE(v->_no3dLabel);
            // The notice label takes slot 3 of the en-face column with stretch 1, filling the room
            // the 3-D view would have had.
            EXPECT_EQ(v->ui->verticalLayout_3->indexOf(v->_no3dLabel), 3);
            EXPECT_EQ(v->ui->verticalLayout_3->stretch(3), 1);
        }
        // These calls are exercised with no VTK objects at all.
        first.reset_state();
        first.show();
        first.closeEvent(nullptr);
    }
    // Decided once per process, whatever the number of views.
    const auto warnings = viewLines(log, QtWarningMsg);
    // Two views produce only two lines in total: one reason and one consequence.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "VTK modules not available in Lamivor: no OpenGL context can be created on this display");
    EXPECT_EQ(warnings[1], "VTK-related functionality will be disabled.");
}

TEST_F(ViewState, BuildsWithAndWithoutDataAndWithBadHosts) {
    struct Case {
        const char* name;
        std::function<quilmo::AppContext*()> context;
        QtMsgType type;
        std::string line;
    };
    std::unique_ptr<quilmo::AppContext> noBus(quilmo::AppContext::create_default("dark"));
    // With its event bus deleted, the context reports none, as the expected warning shows.
    delete noBus->event_bus();
    auto noManager = std::make_unique<quilmo::AppContext>();
    // Each case logs exactly one line at its own level. No theme argument is passed, so the view
    // falls back to "dark".
    const Case cases[] = {
        {"no theme manager", [&] { return noManager.get(); }, QtInfoMsg,
         "The application context has no theme manager; the view uses the theme \"dark\"."},
        {"no event bus", [&] { return noBus.get(); }, QtWarningMsg,
         "The application context has no event bus: theme changes will not reach the view."},
    };
    for (const auto& c : cases) {
        quilmo::LogCapture log;
        Lamivor v(&host, c.context());
        EXPECT_EQ(viewLines(log, c.type), std::vector<std::string>{c.line}) << c.name;
        // Construction completes, and the slab list is filled, even when the context is
        // incomplete.
        EXPECT_EQ(v.ui->comboBox_enfaceA_Slab->count(), 14) << c.name;
    }

    // A main window with a volume and its record (boundary k at row 2 + k + frame index):
    // construction draws the en-face map of ILM, and a tab activation every pane.
    quilmo::Array volume = xt::zeros<float>({6, 32, 20});
    // Every depth row d holds the value d across all frames and columns, so any B-frame pixel at
    // row 10 reads 10.
    for (std::size_t d = 0; d < 32; ++d) xt::view(volume, xt::all(), d, xt::all()) = float(d);
    host.oct_data = quilmo::make_array(std::move(volume));
    // The frame spinner is one-based: value 3 on a range of 1 to 6 selects frame index 2.
    host.frame->setRange(1, 6);
    host.frame->setValue(3);
    host.gCurve_data = std::make_shared<quilmo::CurveData>();
    for (std::size_t k = 0; k < quilmo::LAYER_BOUNDARY_KEYS.size(); ++k) {
        quilmo::Curve boundary = quilmo::Curve::from_shape({6, 20});
        // Boundary k in frame f sits at 2 + k + f. For ILM (k = 1) at frame index 2, that gives
        // 5.0, the value checked in the plots below.
        for (std::size_t f = 0; f < 6; ++f) xt::view(boundary, f) = 2.0 + double(k) + double(f);
        host.gCurve_data->curves.insert_or_assign(quilmo::LAYER_BOUNDARY_KEYS[k], boundary);
    }
    {
        Lamivor withData(&host);
        EXPECT_EQ(withData._get_slab_key(), "ILM");
        // The en-face image is 20 by 20: the volume has 6 frames and 20 columns, and the square
        // side is the larger of the two.
        EXPECT_EQ(withData.imgItem_enface->width(), 20);
        EXPECT_EQ(withData.imgItem_enface->height(), 20);
        // The first flag makes the tab activation draw the B-frame panes as well.
        withData.onTabChanged(true, false);
        for (auto* image : {withData.imgItem_bframe_oct_a, withData.imgItem_bframe_oct_b}) {
            EXPECT_EQ(image->height(), 32);
            EXPECT_EQ(image->width(), 20);
            // Depth d holds intensity d, shown through the full 0..255 window.
            EXPECT_NEAR(image->grayData()[10 * 20 + 4], 10.0, 1e-3);
        }
        for (auto* plot : {withData.bframe_plot_a, withData.bframe_plot_b}) {
            ASSERT_EQ(plot->curves().size(), 14u);
            EXPECT_EQ(plot->curves()[1], std::vector<double>(20, 5.0));  // ILM of frame 3
            ASSERT_TRUE(plot->curveItem(13));
            // CHOROID (k = 13) at frame index 2 is 2 + 13 + 2 = 17. The drawn item's y data is
            // that value plus 0.5.
            EXPECT_EQ(plot->curveItem(13)->yData().front(), 2.0 + 13.0 + 2.0 + 0.5);
        }
        EXPECT_TRUE(withData.enface_plot->indicator()->isVisible());
        EXPECT_EQ(withData.enface_plot->plotSize(), (std::array<double, 2>{20, 20}));
        // An empty status bar means no drawing step reported an error.
        EXPECT_TRUE(host.status->currentMessage().isEmpty()) << host.status->currentMessage().toStdString();
    }
    // Later views in this test are built with no volume.
    host.oct_data = nullptr;

    // No main window at all: nothing to draw, nothing breaks.
    Lamivor orphan(nullptr);
    orphan.onTabChanged(true, false);
    orphan.reset_state();
    EXPECT_TRUE(orphan.imgItem_enface->isEmpty());
    EXPECT_TRUE(orphan.bframe_plot_a->curves().empty());

    // A record without most boundaries: choosing one it lacks is reported, and the choice stands.
    host.gCurve_data = std::make_shared<quilmo::CurveData>();
    // A record holding only ILM, 20 frames by 8 columns.
    host.gCurve_data->curves.insert_or_assign("ILM", quilmo::Curve(xt::zeros<double>({20, 8})));
    Lamivor partial(&host);
    partial.onTabChanged(true, true);
    // Only the boundary the record holds is drawn.
    EXPECT_EQ(partial.bframe_plot_a->curves().size(), 1u);
    // The capture starts after construction, so only the slab change's warning is counted.
    quilmo::LogCapture log;
    partial._set_slab_by_key("RPEBM");
    // The combo box keeps the missing boundary selected. The failure is reported to the log with
    // the handler's name as a prefix, and to the status bar without it.
    EXPECT_EQ(partial._get_slab_key(), "RPEBM");
    EXPECT_EQ(viewLines(log, QtWarningMsg),
              std::vector<std::string>{"onEnfaceA_Slab_changed failed: the segmentation has no boundary \"RPEBM\""});
    EXPECT_EQ(host.status->currentMessage(), "the segmentation has no boundary \"RPEBM\"");
}
