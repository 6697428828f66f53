// The view's display controls: what each one changes and exactly which
// parts of the view it has redrawn.

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <limits>

#include "edit_fixture.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorButton.h"
#include "plotkit/ColorMap.h"
#include "plotkit/ColorMapMenu.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/PlotCurveItem.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Hestrel.h"
#include "ui_Tovaril.h"

namespace {

// QIcon has no equality operator, so both icons are rendered at 16 px and their images are
// compared.
bool same_icon(const QIcon& a, const QIcon& b) { return a.pixmap(16).toImage() == b.pixmap(16).toImage(); }

class ViewControls : public ::testing::Test {
protected:
    void SetUp() override {
        // An all-zero volume of 128 frames, 64 rows and 512 columns; the frame indicator case
        // below depends on 128 and 512.
        host_.load(quilmo::make_array(quilmo::Array(xt::zeros<float>({128, 64, 512}))));
        // The redraws that loading asked for are dropped, so each test counts only those its own
        // actions cause.
        view_.refreshes.clear();
    }
    viewtest::EditHost host_;
    viewtest::EditView view_{&host_};
};

}  // namespace

TEST_F(ViewControls, BframeTypeSwitchesTheSlowViewAndTakesTheCorrectorAway) {
    QComboBox* corrector = view_.controlPanel->comboBox_corrector;
    // A corrector is chosen first, so that the switch to the slow view can be seen to reset it.
    corrector->setCurrentText("Livewire");
    EXPECT_EQ(view_.bframe_plot_b->editorType(), "Livewire");
    view_.refreshes.clear();

    // The first click turns to the slow view, and the tooltip then names the other view.
    view_.ui->pushButton_bframe_type->click();
    EXPECT_EQ(view_.bframe_b_type, "Slow");
    EXPECT_EQ(view_.ui->pushButton_bframe_type->toolTip(), "Change to Fast Scan View");
    EXPECT_TRUE(same_icon(view_.ui->pushButton_bframe_type->icon(), Lamivor::getIcon("slow")));
    EXPECT_EQ(corrector->currentText(), "None");
    EXPECT_FALSE(corrector->isEnabled());
    EXPECT_EQ(view_.bframe_plot_b->editorType(), "None");
    EXPECT_FALSE(view_.bframe_plot_b->isEditorMenuEnabled());

    // Returning to the fast view enables the corrector again but leaves it at None.
    view_.ui->pushButton_bframe_type->click();
    EXPECT_EQ(view_.bframe_b_type, "Fast");
    EXPECT_EQ(view_.ui->pushButton_bframe_type->toolTip(), "Change to Slow Scan View");
    EXPECT_TRUE(corrector->isEnabled());
    EXPECT_EQ(corrector->currentText(), "None");
    EXPECT_TRUE(view_.bframe_plot_b->isEditorMenuEnabled());
    const UpdateUIItems redraw{.bframeB_oct = true, .bframeA_octa = true, .bframeB_curve = true};
    // Each click asks once for the same redraw: B-frame B's image and curves and B-frame A's OCTA
    // overlay.
    EXPECT_EQ(view_.refreshes, (std::vector<UpdateUIItems>{redraw, redraw}));

    // The plot's own menu choice comes back capitalised, and is not handed back to it.
    view_.bframe_plot_b->setEditorType("Liner");
    // Reported names are matched regardless of case and shown capitalised; "Rubber" is shown as
    // Livewire.
    for (const auto& [reported, shown] : {std::pair{"anchors", "Anchors"}, {"LIVEWIRE", "Livewire"}, {"Rubber", "Livewire"}}) {
        emit view_.bframe_plot_b->sigCurveEditorTypeChanged(reported);
        EXPECT_EQ(corrector->currentText(), shown) << reported;
        EXPECT_EQ(view_.bframe_plot_b->editorType(), "Liner") << reported;
    }
}

TEST_F(ViewControls, PanelsCollapseAndTheLayoutTurns) {
    auto& ui = *view_.ui;
    // Hiding the left side also hides the right hide button, the layout button, A's colour limits,
    // its graphics widget and image view, and its colour bar, while B stays shown.
    ui.pushButton_hide_left->click();
    for (QWidget* w : std::initializer_list<QWidget*>{ui.pushButton_hide_right, ui.pushButton_layoutdirection,
                                                      ui.doubleSpinBox_bframeA_cmbar_low,
                                                      ui.doubleSpinBox_bframeA_cmbar_high, view_.gr_wid_bf_a,
                                                      view_.imgView_bframe_a})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(view_.bframeA_cmpbar->isVisible());
    EXPECT_FALSE(view_.imgView_bframe_b->isHidden());
    EXPECT_TRUE(same_icon(ui.pushButton_hide_left->icon(), Lamivor::getIcon("collapse")));
    ui.pushButton_hide_left->click();
    EXPECT_FALSE(ui.pushButton_hide_right->isHidden());
    EXPECT_FALSE(view_.imgView_bframe_a->isHidden());
    EXPECT_TRUE(same_icon(ui.pushButton_hide_left->icon(), Lamivor::getIcon("expand")));

    // Hiding the right side hides the B-frame type button and B's view but keeps the layout
    // button.
    ui.pushButton_hide_right->click();
    EXPECT_TRUE(ui.pushButton_bframe_type->isHidden());
    EXPECT_TRUE(view_.imgView_bframe_b->isHidden());
    EXPECT_FALSE(ui.pushButton_layoutdirection->isHidden());
    EXPECT_TRUE(same_icon(ui.pushButton_hide_right->icon(), Lamivor::getIcon("collapse")));
    // The right side is shown again before the layout is turned.
    ui.pushButton_hide_right->click();

    // Each click flips between TopToBottom and LeftToRight; the tooltip names the direction a
    // further click would give.
    ui.pushButton_layoutdirection->click();
    EXPECT_EQ(ui.horizontalLayout_3->direction(), QBoxLayout::TopToBottom);
    EXPECT_EQ(ui.pushButton_layoutdirection->toolTip(), "Change to Horizontal Layout");
    ui.pushButton_layoutdirection->click();
    EXPECT_EQ(ui.horizontalLayout_3->direction(), QBoxLayout::LeftToRight);
    EXPECT_EQ(ui.pushButton_layoutdirection->toolTip(), "Change to Vertical Layout");
    // None of the panel or layout changes asks for a redraw.
    EXPECT_TRUE(view_.refreshes.empty());
}

TEST_F(ViewControls, TransposeAndTheIndicatorChooseTheFrame) {
    const UpdateUIItems redraw{
        .enfaceA_img = true, .enfaceA_indicators = true, .enfaceA_interp = true, .enfaceB_img = true};
    view_.ui->pushButton_transp->click();
    EXPECT_TRUE(view_.isTranspose);
    EXPECT_EQ(view_.indicatorDirection, 0);
    EXPECT_EQ(view_.ui->pushButton_transp->toolTip(), "Transpose ON");
    view_.ui->pushButton_transp->click();
    EXPECT_FALSE(view_.isTranspose);
    EXPECT_EQ(view_.indicatorDirection, 1);
    EXPECT_EQ(view_.ui->pushButton_transp->toolTip(), "Transpose OFF");
    EXPECT_TRUE(same_icon(view_.ui->pushButton_transp->icon(), Lamivor::getIcon("transpose-off")));
    // One redraw of the en-face plots per transpose click.
    EXPECT_EQ(view_.count(redraw), 2);

    // 128 frames x 512 columns: frame 10 shows on display rows 35..38, frame 11 on 39..42.
    view_._refreshGUI(UpdateUIItems{.enfaceA_indicators = true}, false);
    ASSERT_EQ(view_._enface_display_side, 512);
    ASSERT_EQ(view_._enface_frame_count, 128);
    QSignalSpy changes(host_.frame.get(), &QSpinBox::valueChanged);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QList<double> position;
        int frame;
    };
    // 512 rows over 128 frames gives four rows per frame; 38.9 is still frame 10 and 39.0 already
    // frame 11. NaN leaves frame 11, 9999 stops at 128, and -50 and 0 give 1.
    for (const Case& c : {Case{{0, 42.9}, 11}, Case{{0, 38.9}, 10}, Case{{0, 39.0}, 11}, Case{{0, nan}, 11},
                          Case{{0, 9999.0}, 128}, Case{{0, -50.0}, 1}, Case{{0, 0.0}, 1}}) {
        emit view_.enface_plot->sigIndicatorChanged(c.position);
        EXPECT_EQ(host_.frame->value(), c.frame) << c.position[1];
    }
    EXPECT_EQ(changes.count(), 5);  // 11, 10, 11, 128, 1: a position on the shown frame changes nothing
    // Without Ctrl no position goes through the host's browse timer.
    EXPECT_EQ(host_.browseRequests, 0);

    // While Ctrl is held the spin box changes quietly and the browse timer redraws.
    host_.ctrlHeld = true;
    changes.clear();
    // 80.5 lies on frame 21 like 80.0, so only two of the three positions ask the timer to redraw.
    for (double y : {80.0, 80.5, 84.0}) emit view_.enface_plot->sigIndicatorChanged({0, y});
    EXPECT_EQ(host_.frame->value(), 22);  // rows 80 and 84 show frames 21 and 22
    // The spin box is set with its signals held back, so the spy sees no change.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(host_.browseRequests, 2);
}

TEST_F(ViewControls, ColourLimitPairsStayInOrderAndRedrawWhatTheyGovern) {
    auto& ui = *view_.ui;
    struct Pair {
        QDoubleSpinBox *low, *high;
        UpdateUIItems redraw;
    };
    // Each limit pair with the redraw it asks for: both B-frame grey images, the OCTA overlay
    // alone, or both en-face images.
    const Pair pairs[] = {
        {ui.doubleSpinBox_bframeB_cmbar_low, ui.doubleSpinBox_bframeB_cmbar_high,
         {.bframeA_oct = true, .bframeB_oct = true}},
        {ui.doubleSpinBox_bframeA_cmbar_low, ui.doubleSpinBox_bframeA_cmbar_high, {.bframeA_octa = true}},
        {ui.doubleSpinBox_enfaceA_cmbar_low, ui.doubleSpinBox_enfaceA_cmbar_high,
         {.enfaceA_img = true, .enfaceB_img = true}},
    };
    for (const Pair& p : pairs) {
        // The high value is set first, so that a low of 0.2 is already in order.
        p.high->setValue(0.6);
        p.low->setValue(0.2);
        view_.refreshes.clear();
        p.low->setValue(0.7);  // past its partner: corrected, redrawn by the nested and the outer run
        // A low past its high is put 0.001 below it: 0.6 - 0.001 = 0.599.
        EXPECT_DOUBLE_EQ(p.low->value(), 0.599);
        EXPECT_EQ(view_.refreshes, (std::vector<UpdateUIItems>{p.redraw, p.redraw}));
        view_.refreshes.clear();
        p.high->setValue(0.599);  // equal: corrected upward
        // A high equal to its low is put 0.001 above it: 0.599 + 0.001 = 0.6, again with two
        // redraws.
        EXPECT_DOUBLE_EQ(p.high->value(), 0.6);
        EXPECT_EQ(view_.refreshes.size(), 2u);
        view_.refreshes.clear();
        p.low->setValue(0.3);  // in order: one redraw
        EXPECT_EQ(view_.refreshes, std::vector<UpdateUIItems>{p.redraw});
    }

    // A value is typed in full before the pair is checked.
    QDoubleSpinBox* high = ui.doubleSpinBox_bframeB_cmbar_high;
    high->setValue(0.9);
    ui.doubleSpinBox_bframeB_cmbar_low->setValue(0.6);
    high->selectAll();
    // While "0.75" is typed the box passes through 0, below the low of 0.6. The low staying at 0.6
    // shows the pair is checked only when Return ends the edit.
    QTest::keyClicks(high, "0.75");
    QTest::keyClick(high, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(high->value(), 0.75);
    EXPECT_DOUBLE_EQ(ui.doubleSpinBox_bframeB_cmbar_low->value(), 0.6);
}

TEST_F(ViewControls, ColourMapChoicesRedrawWhatTheBarDoesNotColourItself) {
    // The log is captured to check the single info line that the map choices write.
    quilmo::LogCapture log;
    // Each bar is given a map other than its first one.
    const plotkit::ColorMapPtr turbo = plotkit::colormap::get("turbo"), grey = plotkit::colormap::get("CET-L1");
    struct Case {
        plotkit::ColorBarItem* bar;
        plotkit::ColorMapPtr map;
        std::vector<UpdateUIItems> redraws;
    };
    // The enface bar redraws only the enface B image and bar A only the overlay, while bar B,
    // which colours its images itself, asks for nothing.
    const Case cases[] = {
        {view_.enfaceA_cmpbar, grey, {UpdateUIItems{.enfaceB_img = true}}},
        {view_.bframeA_cmpbar, turbo, {UpdateUIItems{.bframeA_octa = true}}},
        {view_.bframeB_cmpbar, turbo, {}},
    };
    for (const Case& c : cases) {
        view_.refreshes.clear();
        emit c.bar->colorMapMenu()->sigColorMapTriggered(c.map);
        EXPECT_EQ(c.bar->colorMap(), c.map);
        EXPECT_EQ(view_.refreshes, c.redraws);
    }
    // Of the three choices only B-frame A's writes an info line naming its map.
    EXPECT_EQ(viewLines(log, QtInfoMsg), std::vector<std::string>{"BFrame A: turbo"});
}

TEST_F(ViewControls, VisibilityStyleAndSlabRedrawTheirPlots) {
    const UpdateUIItems curves{.bframeA_curve = true, .bframeB_curve = true};
    QCheckBox* all = view_.controlPanel->checkBox_all;
    // Checking "all" ticks the five unchecked rows, one redraw of both B-frame curve plots each.
    all->setChecked(true);  // five rows start unchecked
    EXPECT_EQ(view_.refreshes, std::vector<UpdateUIItems>(5, curves));
    for (const auto& [key, row] : view_.curve_ui_mapping) EXPECT_TRUE(row.visible->isChecked()) << key;
    view_.refreshes.clear();
    // Unchecking "all" clears all fourteen rows, one redraw each.
    all->setChecked(false);
    EXPECT_EQ(view_.refreshes, std::vector<UpdateUIItems>(14, curves));
    view_.refreshes.clear();
    for (const auto& [key, row] : view_.curve_ui_mapping) {
        // The rows are ticked with signals blocked, so "all" then finds nothing to change and asks
        // for no redraw.
        const QSignalBlocker quiet(row.visible);
        row.visible->setChecked(true);
    }
    all->setChecked(true);  // every row already agrees
    EXPECT_TRUE(view_.refreshes.empty());

    auto& ilm = view_.curve_ui_mapping.at("ILM");
    ilm.color->setColor(QColor(1, 2, 3));
    ilm.line->setCurrentIndex(1);
    // The colour and the line style each ask for one curve redraw.
    EXPECT_EQ(view_.refreshes, std::vector<UpdateUIItems>(2, curves));
    view_.curve_ui_mapping.at("EZ").visible->setChecked(false);
    // Both B-frames draw what the rows now say (ILM and EZ at their record positions 1 and 8).
    for (auto* plot : {view_.bframe_plot_a, view_.bframe_plot_b}) {
        // Record position 8 is checked for null before both positions are used.
        ASSERT_NE(plot->curveItem(8), nullptr);
        EXPECT_EQ(plot->curveItem(1)->pen().color(), QColor(1, 2, 3));
        EXPECT_EQ(plot->curveItem(1)->pen().style(), Qt::SolidLine);
        EXPECT_TRUE(plot->curveItem(1)->isVisible());
        EXPECT_FALSE(plot->curveItem(8)->isVisible());
    }

    view_.refreshes.clear();
    // Choosing EZ as the slab boundary asks once for the en-face A image, its interpolation and
    // the en-face B image.
    view_._set_slab_by_key("EZ");
    const std::vector<UpdateUIItems> slab = {{.enfaceA_img = true, .enfaceA_interp = true, .enfaceB_img = true}};
    EXPECT_EQ(view_.refreshes, slab);
}
