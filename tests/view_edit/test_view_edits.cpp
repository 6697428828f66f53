// Boundary edits made by dragging in the right B-frame plot, and key-frame
// interpolation from them, through the view's own slots.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <functional>

#include <xtensor/xview.hpp>

#include "PlotTestUtil.h"
#include "edit_fixture.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "ui_Hestrel.h"

using quilmo::utils::CurveEditorPlot;

namespace {

constexpr std::size_t kFrames = 8, kDepth = 120, kColumns = 64;

// Boundary k of the record (0..13) lies flat at row 10 + 6 k; with a flattened
// display it is drawn shifted by the record's offset, as the curve overlay draws it.
class ViewEdits : public ::testing::Test {
protected:
    void SetUp() override {
        host_.load(quilmo::make_array(quilmo::Array(xt::zeros<float>({kFrames, kDepth, kColumns}))));
        for (std::size_t k = 0; k < 14; ++k)
            host_.gCurve_data->curves.item(k).second = xt::ones<double>({kFrames, kColumns}) * (10.0 + 6.0 * k);
        view_.resize(1200, 800);
        view_.show();
        QCoreApplication::processEvents();
    }
    void flatten(const quilmo::Curve& offset) {
        host_.gCurve_data->flatten_offset = offset;
        host_.flatten->setCurrentText("Fitting");
    }
    double offset_at(std::size_t f, std::size_t c) const {
        if (host_.flatten->currentText() == "None") return 0.0;
        return std::get<quilmo::Curve>(host_.gCurve_data->flatten_offset)(f, c);
    }
    // Puts the current frame's boundaries on the right plot as displayed.
    void show_frame(int frame_number) {
        host_.frame->setValue(frame_number);
        const auto f = static_cast<std::size_t>(frame_number - 1);
        std::vector<std::vector<double>> rows;
        for (const auto& [key, curve] : host_.gCurve_data->curves) {
            std::vector<double> row(kColumns);
            for (std::size_t c = 0; c < kColumns; ++c) row[c] = curve(f, c) + offset_at(f, c);
            rows.push_back(row);
        }
        CurveEditorPlot* plot = view_.bframe_plot_b;
        plot->set_curve(rows, std::vector<quilmo::utils::CurveStyle>(rows.size()));
        plot->plot();
        plot->setRange(QRectF(0, 0, double(kColumns), double(kDepth)));
        QCoreApplication::processEvents();
    }
    static QPointF at(double col, double row) { return {col + 0.5, row + 0.5}; }
    void drag(QPointF from, QPointF to) { plottest::drag(*view_.imgView_bframe_b, *view_.bframe_plot_b, from, to); }
    // Displayed row of boundary k at a column of the shown frame.
    double shown(std::size_t k, std::size_t c) const { return view_.bframe_plot_b->curves()[k][c]; }

    viewtest::EditHost host_;
    viewtest::EditView view_{&host_};
};

}  // namespace

TEST_F(ViewEdits, DragsInEachEditorLandInTheCurrentFramesRowWithoutTheOffset) {
    quilmo::Curve offset = quilmo::Curve::from_shape({kFrames, kColumns});
    for (std::size_t f = 0; f < kFrames; ++f)
        for (std::size_t c = 0; c < kColumns; ++c) offset(f, c) = double(f) + double(c % 5);
    for (const bool flattened : {false, true})
        for (const char* editor : {"Liner", "Livewire", "Anchors"}) {
            SetUp();
            if (flattened) flatten(offset);
            const std::string where = std::string(editor) + (flattened ? " flattened" : "");
            view_.controlPanel->comboBox_corrector->setCurrentText(editor);
            ASSERT_EQ(view_.bframe_plot_b->editorType(), editor);
            show_frame(4);
            const quilmo::Curve before = host_.gCurve_data->curves.at("RPEBM");  // boundary 11, row 76
            QSignalSpy edits(view_.bframe_plot_b, &CurveEditorPlot::sigCurveChanged);
            const double row = shown(11, 10);
            if (std::string(editor) == "Anchors") {
                plottest::click(*view_.imgView_bframe_b, *view_.bframe_plot_b, at(10, row));
                const auto& anchors = view_.bframe_plot_b->anchors();
                ASSERT_GE(anchors.size(), 3u) << where;
                drag(at(double(anchors[1]), shown(11, anchors[1])), at(double(anchors[1]), shown(11, anchors[1]) + 3));
            } else {
                drag(at(10, row), at(30, row + 3));
            }
            ASSERT_EQ(edits.count(), 1) << where;
            const QList<double> drawn = edits.at(0).at(1).value<QList<double>>();
            const quilmo::Curve& stored = host_.gCurve_data->curves.at("RPEBM");
            bool changed = false;
            for (std::size_t c = 0; c < kColumns; ++c) {
                EXPECT_DOUBLE_EQ(stored(3, c), drawn[int(c)] - offset_at(3, c)) << where << " column " << c;
                changed = changed || stored(3, c) != before(3, c);
            }
            EXPECT_TRUE(changed) << where;
            for (std::size_t f : {0u, 2u, 4u, 7u})
                EXPECT_EQ(xt::view(stored, f), xt::view(before, f)) << where << " frame " << f;
            EXPECT_EQ(view_._get_slab_key(), "RPEBM") << where;
            EXPECT_EQ(view_.refreshes.back(), (UpdateUIItems{.bframeA_curve = true, .enfaceA_img = true,
                                                             .enfaceA_interp = true, .enfaceB_img = true}))
                << where;
        }
}

TEST_F(ViewEdits, TheSlowViewRefusesEdits) {
    view_.controlPanel->comboBox_corrector->setCurrentText("Liner");
    view_.onChangeBframeType();
    ASSERT_EQ(view_.bframe_b_type, "Slow");
    show_frame(2);
    const quilmo::Curve before = host_.gCurve_data->curves.at("ILM");
    QSignalSpy edits(view_.bframe_plot_b, &CurveEditorPlot::sigCurveChanged);
    drag(at(3, shown(1, 3)), at(6, shown(1, 3) + 4));
    EXPECT_EQ(edits.count(), 0);
    // Even a curve that reaches the slot is no row of a frame.
    view_.onSwitchInterpolation();
    emit view_.bframe_plot_b->sigCurveChanged(1, QList<double>(int(kColumns), 99.0));
    emit view_.bframe_plot_b->sigControlPointChanged(1, QList<int>{0, int(kColumns)});
    EXPECT_EQ(host_.gCurve_data->curves.at("ILM"), before);
}

TEST_F(ViewEdits, InterpolationModeFillsTheFramesBetweenEditsOfTheEditedBoundary) {
    QPushButton* sw = view_.controlPanel->pushButton_Switch_Interp;
    QPushButton* restart = view_.controlPanel->pushButton_Restart_Interp;
    QSpinBox* step = view_.controlPanel->spinBox_Interp_step;
    view_.refreshes.clear();
    sw->click();
    EXPECT_TRUE(view_.enableInterpolation);
    EXPECT_EQ(sw->text(), "Interpolation: ON");
    EXPECT_TRUE(restart->isEnabled());
    EXPECT_FALSE(step->isEnabled());
    EXPECT_EQ(view_.refreshes, std::vector<UpdateUIItems>{UpdateUIItems{.enfaceA_interp = true}});
    step->setValue(4);  // as the user set it before switching on

    view_.controlPanel->comboBox_corrector->setCurrentText("Liner");
    view_._set_slab_by_key("CHOROID");  // another boundary on the en-face plot
    show_frame(2);
    drag(at(20, shown(1, 20)), at(24, 30));  // ILM, frame index 1
    show_frame(5);
    drag(at(20, shown(1, 20)), at(24, 40));  // ILM, frame index 4: three frames apart
    const quilmo::Curve& ilm = host_.gCurve_data->curves.at("ILM");
    ASSERT_TRUE(view_.interp_key_curve_ranges);
    const auto& marks = view_.interp_key_curve_ranges->at("ILM");
    for (std::size_t c = 20; c <= 24; ++c) {
        EXPECT_EQ(marks(1, c), 1) << c;
        EXPECT_EQ(marks(4, c), 1) << c;
        for (std::size_t f = 2; f < 4; ++f)
            EXPECT_DOUBLE_EQ(ilm(f, c), ilm(1, c) + (ilm(4, c) - ilm(1, c)) * double(f - 1) / 3.0) << f << "," << c;
    }
    // The range is marked on the boundary it came from, whatever the en-face plot shows.
    view_._set_slab_by_key("CHOROID");
    emit view_.bframe_plot_b->sigControlPointChanged(1, QList<int>{40, 42});
    EXPECT_EQ(marks(4, 40), 1);
    EXPECT_EQ(marks(4, 41), 1);
    EXPECT_EQ(xt::sum(view_.interp_key_curve_ranges->at("CHOROID"))(), 0u);
    EXPECT_EQ(view_.refreshes.back(),
              (UpdateUIItems{.enfaceA_img = true, .enfaceA_interp = true, .enfaceB_img = true}));

    // Another record (here: a transposed one) starts with fresh marks.
    auto other = std::make_shared<quilmo::CurveData>(*host_.gCurve_data);
    for (auto& [key, curve] : other->curves) curve = xt::zeros<double>({kColumns, kFrames});
    host_.gCurve_data = other;
    view_._update_interp_regions({"ILM", 1, 0, 2});
    EXPECT_EQ(view_.interp_key_curve_ranges->at("ILM").shape()[0], kColumns);
    EXPECT_EQ(xt::sum(view_.interp_key_curve_ranges->at("ILM"))(), 2u);

    // Restart clears the marks; switching off clears them and frees the step.
    restart->click();
    EXPECT_EQ(xt::sum(view_.interp_key_curve_ranges->at("ILM"))(), 0u);
    sw->click();
    EXPECT_EQ(sw->text(), "Interpolation: OFF");
    EXPECT_FALSE(restart->isEnabled());
    EXPECT_TRUE(step->isEnabled());
}

namespace {

// Opaque samples of the en-face interpolation overlay.
int marked_pixels(const Lamivor& view) {
    if (view.imgItem_enface_interp_line->isEmpty()) return 0;
    const QImage& overlay = view.imgItem_enface_interp_line->qimage();
    int n = 0;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x) n += qAlpha(overlay.pixel(x, y)) > 0;
    return n;
}

}  // namespace

// Key samples mark frames of the record they were set on. When the main window
// makes another record current (AI run, load, drop, transform change), the marks
// go at its next redraw, whatever that redraw asks for, and the overlay shows it.
TEST_F(ViewEdits, KeySamplesOfAReplacedRecordGoAtTheNextRedraw) {
    struct Case {
        const char* how;
        std::function<void(Lamivor&)> redraw;
    };
    const Case cases[] = {
        {"everything (transform change, AI run)", [](Lamivor& v) { v.onTabChanged(true); }},
        {"the frame views only", [](Lamivor& v) {
             v._refreshGUI({.bframeA_oct = true, .bframeA_curve = true, .bframeB_oct = true, .bframeA_octa = true,
                            .bframeB_curve = true, .enfaceA_indicators = true});
         }},
        {"no flag at all (permute, flip)", [](Lamivor& v) { v._refreshGUI(UpdateUIItems()); }},
    };
    for (const Case& c : cases) {
        SetUp();
        if (!view_.enableInterpolation) view_.onSwitchInterpolation();
        view_._update_interp_regions({"ILM", 2, 0, 10});
        ASSERT_GT(marked_pixels(view_), 0) << c.how;
        const quilmo::CurveDataPtr first = host_.gCurve_data;

        // A record of the same shape, as a new segmentation brings it.
        host_.gCurve_data = std::make_shared<quilmo::CurveData>(*first);
        c.redraw(view_);
        EXPECT_EQ(marked_pixels(view_), 0) << c.how;
        ASSERT_TRUE(view_.interp_key_curve_ranges) << c.how;
        for (const auto& [key, mask] : *view_.interp_key_curve_ranges)
            EXPECT_EQ(xt::sum(mask)(), 0u) << c.how << " " << key;
        EXPECT_EQ(view_._interp_masks_record.lock(), host_.gCurve_data) << c.how;

        // Marks of the record on show stay through any redraw.
        view_._update_interp_regions({"ILM", 5, 0, 4});
        const int marked = marked_pixels(view_);
        ASSERT_GT(marked, 0) << c.how;
        c.redraw(view_);
        EXPECT_EQ(marked_pixels(view_), marked) << c.how;
        EXPECT_EQ(xt::sum(view_.interp_key_curve_ranges->at("ILM"))(), 4u) << c.how;

        // No record any more: no marks.
        host_.gCurve_data = nullptr;
        c.redraw(view_);
        EXPECT_FALSE(view_.interp_key_curve_ranges) << c.how;
        EXPECT_EQ(marked_pixels(view_), 0) << c.how;
    }
}

// Key frames 0 and 2, then an edit at frame 4 with a step of 4 or more: only
// frame 3 lies between the edit and its nearest key frame; the key frame at 2
// and everything before it keep their depths.
TEST_F(ViewEdits, InterpolationFillsOnlyBetweenTheEditAndItsNearestKeyFrames) {
    for (int step : {4, 6, 99}) {
        SetUp();
        view_.controlPanel->spinBox_Interp_step->setValue(step);
        if (!view_.enableInterpolation) view_.onSwitchInterpolation();
        quilmo::Curve& ilm = host_.gCurve_data->curves.at("ILM");
        for (std::size_t f = 0; f < kFrames; ++f) xt::view(ilm, f) = 100.0 + 7.0 * double(f * f);
        const auto marks_at = [&](int frame) {
            host_.frame->setValue(frame + 1);
            emit view_.bframe_plot_b->sigControlPointChanged(1, QList<int>{0, int(kColumns)});
        };
        marks_at(0);
        marks_at(2);
        const quilmo::Curve before = ilm;
        marks_at(4);
        for (std::size_t f = 0; f < kFrames; ++f)
            for (std::size_t c = 0; c < kColumns; ++c) {
                const double expected = f == 3 ? (before(2, c) + before(4, c)) / 2.0 : before(f, c);
                EXPECT_DOUBLE_EQ(ilm(f, c), expected) << "step " << step << " frame " << f << " column " << c;
            }
    }
}
