// Which control reaches which handler of the view, with which argument.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>

#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorButton.h"
#include "plotkit/ColorMapMenu.h"
#include "quilmo/CurveData.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Hestrel.h"
#include "ui_Tovaril.h"
#include "view_fixture.h"

namespace {

// A view whose handlers only write down that they were reached.
class RecordingView : public Lamivor {
public:
    using Lamivor::Lamivor;
    // Each handler appends a text naming itself and the argument it got, so a test can compare the
    // whole sequence of handlers one action reached with an expected list.
    std::vector<std::string> calls;
    void rec(std::string s) { calls.push_back(std::move(s)); }
    // When set, on_AISeg throws after recording itself, so the view's handling of a failing
    // handler can be checked; nothing here resets it, so it holds for every later call.
    bool failNext = false;

    void onResetCamera() override { rec("onResetCamera"); }
    // The check state arrives as the int Qt sends, so a box set to checked records 2, the value of
    // Qt::Checked.
    void _on_all_curves_3d_changed(int s) override { rec("_on_all_curves_3d_changed(" + std::to_string(s) + ")"); }
    void _on_3d_mode_changed(const QString& m) override { rec("_on_3d_mode_changed(" + m.toStdString() + ")"); }
    void onHideLeft() override { rec("onHideLeft"); }
    void onHideRight() override { rec("onHideRight"); }
    void onGPU_changed() override { rec("onGPU_changed"); }
    void onSparseCheckBoxChanged() override { rec("onSparseCheckBoxChanged"); }
    void on_AISeg() override {
        rec("on_AISeg");
        // The call is recorded before the throw, so it shows in calls even though the handler
        // fails.
        if (failNext) throw std::runtime_error("no OCT volume to segment");
    }
    void onTranspose() override { rec("onTranspose"); }
    void onRunInterpolation() override { rec("onRunInterpolation"); }
    void onSwitchInterpolation() override { rec("onSwitchInterpolation"); }
    void on_changedAllLayerVisibility(int s) override {
        rec("on_changedAllLayerVisibility(" + std::to_string(s) + ")");
    }
    void on_changedLayerVisibility(int) override { rec("on_changedLayerVisibility"); }
    void onCorrector_changed(const QString& t) override { rec("onCorrector_changed(" + t.toStdString() + ")"); }
    void onDoubleSpinBox_enfaceA_cmbar_low_changed() override { rec("enfaceA_low"); }
    void onDoubleSpinBox_enfaceA_cmbar_heigh_changed() override { rec("enfaceA_high"); }
    void onDoubleSpinBox_bframeA_cmbar_low_changed() override { rec("bframeA_low"); }
    void onDoubleSpinBox_bframeA_cmbar_heigh_changed() override { rec("bframeA_high"); }
    void onDoubleSpinBox_bframeB_cmbar_low_changed() override { rec("bframeB_low"); }
    void onDoubleSpinBox_bframeB_cmbar_heigh_changed() override { rec("bframeB_high"); }
    // Only the first two values are recorded, truncated to int; QList::value gives 0 for a missing
    // index, so a short list records zeros instead of failing. For example {12.0, 34.0} records
    // "onIndicatorChanged(12,34)".
    void onIndicatorChanged(const QList<double>& p) override {
        rec("onIndicatorChanged(" + std::to_string(int(p.value(0))) + "," + std::to_string(int(p.value(1))) + ")");
    }
    void onChangeBframeType() override { rec("onChangeBframeType"); }
    void onChangeBframeLayout() override { rec("onChangeBframeLayout"); }
    // The bar is told apart by comparing its pointer with the view's three bar members; any other
    // bar records "?".
    void onColormap_changed(plotkit::ColorBarItem* bar) override {
        rec(bar == bframeA_cmpbar ? "onColormap_changed(A)" : bar == bframeB_cmpbar ? "onColormap_changed(B)"
            : bar == enfaceA_cmpbar                                           ? "onColormap_changed(enface)"
                                                                              : "onColormap_changed(?)");
    }
    // The sender's type separates the two kinds of style control: a QComboBox is recorded as
    // "line", and any other sender, such as a colour button, as "color".
    void on_changedLayerBoundryStyle(QObject* sender) override {
        rec(std::string("on_changedLayerBoundryStyle(") + (qobject_cast<QComboBox*>(sender) ? "line" : "color") + ")");
    }
    void onEnfaceA_Slab_changed() override { rec("onEnfaceA_Slab_changed"); }
    // Records the curve index and the number of values, not the values; seven values at index 3
    // give "_on_SegData_Edited(3,7)".
    void _on_SegData_Edited(int idx, const QList<double>& c) override {
        rec("_on_SegData_Edited(" + std::to_string(idx) + "," + std::to_string(c.size()) + ")");
    }
    // Records the first two bounds; a missing bound comes out as 0 through QList::value.
    void _on_CurveEdit_range_changed(int idx, const QList<int>& b) override {
        rec("_on_CurveEdit_range_changed(" + std::to_string(idx) + "," + std::to_string(b.value(0)) + "," +
            std::to_string(b.value(1)) + ")");
    }
    void _on_CurveEditorType_Changed(const QString& t) override {
        rec("_on_CurveEditorType_Changed(" + t.toStdString() + ")");
    }
};

}  // namespace

TEST(ViewWiring, EveryControlReachesItsHandlerWithItsArgument) {
    // The device list the view queries is replaced for this scope and put back when the test ends.
    ScopedDevices devices({device("CPUExecutionProvider", -1, "CPU")});
    FakeHost host;
    RecordingView v(&host);
    auto& ui = *v.ui;
    auto& p = *v.controlPanel;
    // Enabled first because QAbstractButton::click does nothing on a disabled button, and the
    // restart row expects its handler to run.
    p.pushButton_Restart_Interp->setEnabled(true);

    struct Row {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    // The rows run in order against one view, so each sees the state earlier rows left: "slab by
    // the same key" expects nothing because the row before already chose "RPEBM", and the unknown
    // key differs from it only by case. An empty expected list means the action must reach no
    // handler.
    const std::vector<Row> rows = {
        {"device", [&] { p.comboBox_gpu->setCurrentIndex(1); }, {"onGPU_changed"}},
        {"corrector", [&] { p.comboBox_corrector->setCurrentText("Livewire"); }, {"onCorrector_changed(Livewire)"}},
        {"camera reset", [&] { ui.pushButton_reset->click(); }, {"onResetCamera"}},
        {"transpose", [&] { ui.pushButton_transp->click(); }, {"onTranspose"}},
        {"interpolation switch", [&] { p.pushButton_Switch_Interp->click(); }, {"onSwitchInterpolation"}},
        {"interpolation restart", [&] { p.pushButton_Restart_Interp->click(); }, {"onRunInterpolation"}},
        {"hide right", [&] { ui.pushButton_hide_right->click(); }, {"onHideRight"}},
        {"hide left", [&] { ui.pushButton_hide_left->click(); }, {"onHideLeft"}},
        {"AI segmentation", [&] { p.pushButton_ai_seg->click(); }, {"on_AISeg"}},
        {"sparse mode", [&] { p.checkBox_sparse->click(); }, {"onSparseCheckBoxChanged"}},
        {"keep fluid (no handler)", [&] { p.checkBox_keep_fluid->click(); }, {}},
        {"layout direction", [&] { ui.pushButton_layoutdirection->click(); }, {"onChangeBframeLayout"}},
        {"B-frame type", [&] { ui.pushButton_bframe_type->click(); }, {"onChangeBframeType"}},
        {"B-frame A low", [&] { ui.doubleSpinBox_bframeA_cmbar_low->setValue(0.2); }, {"bframeA_low"}},
        {"B-frame A high", [&] { ui.doubleSpinBox_bframeA_cmbar_high->setValue(0.8); }, {"bframeA_high"}},
        {"B-frame B low", [&] { ui.doubleSpinBox_bframeB_cmbar_low->setValue(0.2); }, {"bframeB_low"}},
        {"B-frame B high", [&] { ui.doubleSpinBox_bframeB_cmbar_high->setValue(0.8); }, {"bframeB_high"}},
        {"en-face low", [&] { ui.doubleSpinBox_enfaceA_cmbar_low->setValue(0.2); }, {"enfaceA_low"}},
        {"en-face high", [&] { ui.doubleSpinBox_enfaceA_cmbar_high->setValue(0.8); }, {"enfaceA_high"}},
        {"boundary colour", [&] { v.ui_pushButton_rpebm_color->setColor(QColor(1, 2, 3)); },
         {"on_changedLayerBoundryStyle(color)"}},
        {"boundary line style", [&] { p.comboBox_ez_line->setCurrentIndex(1); }, {"on_changedLayerBoundryStyle(line)"}},
        {"boundary visibility", [&] { p.checkBox_pvd->setChecked(true); }, {"on_changedLayerVisibility"}},
        {"all boundaries", [&] { p.checkBox_all->setChecked(true); }, {"on_changedAllLayerVisibility(2)"}},
        {"slab", [&] { ui.comboBox_enfaceA_Slab->setCurrentIndex(4); }, {"onEnfaceA_Slab_changed"}},
        {"slab by key", [&] { v._set_slab_by_key("RPEBM"); }, {"onEnfaceA_Slab_changed"}},
        {"slab by the same key", [&] { v._set_slab_by_key("RPEBM"); }, {}},
        {"slab by an unknown key", [&] { v._set_slab_by_key("rpebm"); }, {}},
        {"all curves 3-D", [&] { ui.checkBox_all_curves_3d->setChecked(true); }, {"_on_all_curves_3d_changed(2)"}},
        {"lighting mode", [&] { ui.comboBox_3d_mode->setCurrentText("Ambient"); }, {"_on_3d_mode_changed(Ambient)"}},
        {"curve edit", [&] { emit v.bframe_plot_b->sigCurveChanged(3, QList<double>(7, 1.0)); },
         {"_on_SegData_Edited(3,7)"}},
        {"edited range", [&] { emit v.bframe_plot_b->sigControlPointChanged(3, {2, 5}); },
         {"_on_CurveEdit_range_changed(3,2,5)"}},
        {"editor type", [&] { emit v.bframe_plot_b->sigCurveEditorTypeChanged("anchors"); },
         {"_on_CurveEditorType_Changed(anchors)"}},
        {"left plot edits reach nothing", [&] { emit v.bframe_plot_a->sigCurveChanged(0, {1.0}); }, {}},
        {"indicator", [&] { emit v.enface_plot->sigIndicatorChanged({12.0, 34.0}); }, {"onIndicatorChanged(12,34)"}},
        {"B-frame A map", [&] { emit v.bframeA_cmpbar->colorMapMenu()->sigColorMapTriggered(plotkit::colormap::get("turbo")); },
         {"onColormap_changed(A)"}},
        {"B-frame B map", [&] { emit v.bframeB_cmpbar->colorMapMenu()->sigColorMapTriggered(plotkit::colormap::get("turbo")); },
         {"onColormap_changed(B)"}},
        {"en-face map", [&] { emit v.enfaceA_cmpbar->colorMapMenu()->sigColorMapTriggered(plotkit::colormap::get("CET-L1")); },
         {"onColormap_changed(enface)"}},
    };
    for (const auto& row : rows) {
        // Clearing before each action makes a row's expectation cover only what its own action set
        // off.
        v.calls.clear();
        row.act();
        // The row's description goes into the failure message, naming the row that failed.
        EXPECT_EQ(v.calls, row.expected) << row.what;
    }
    // The save button is the main window's.
    const int saves = host.saves;
    v.calls.clear();
    p.pushButton_save_to_file->click();
    EXPECT_EQ(host.saves, saves + 1);
    // The save button reaches the host alone, no handler of the view.
    EXPECT_TRUE(v.calls.empty());
}

// While the view is being built only its own handlers exist (no subclass's),
// so their runs are counted by what they do: against a record without any
// boundary every en-face redraw fails and is logged once, and a change of
// device logs the new choice. Filling the device and slab lists runs no
// handler; the first choice of "ILM" runs the slab handler exactly once.
TEST(ViewWiring, ConstructionRunsTheSlabHandlerOnceAndNoOtherHandler) {
    // Two devices are listed; picking index 2 of the device box later is expected to name the
    // second one, "GPU 0".
    ScopedDevices devices({device("CPUExecutionProvider", -1, "CPU"), device("CUDAExecutionProvider", 0, "GPU 0")});
    FakeHost host;
    // An empty record without boundaries, so each en-face redraw while the view is built fails and
    // logs the warning checked below.
    host.gCurve_data = std::make_shared<quilmo::CurveData>();
    // The capture starts before the view is built, so the lines logged during construction are
    // seen.
    quilmo::LogCapture log;
    Lamivor v(&host);
    EXPECT_EQ(viewLines(log, QtWarningMsg),
              std::vector<std::string>{"onEnfaceA_Slab_changed failed: the segmentation has no boundary \"ILM\""});
    // The first slab choice stays in place even though its redraw failed.
    EXPECT_EQ(v._get_slab_key(), "ILM");
    // Keeps only the info lines that begin with the device-change prefix; rfind from position 0
    // serves as a prefix test.
    const auto deviceLines = [&] {
        std::vector<std::string> out;
        for (const std::string& line : viewLines(log, QtInfoMsg))
            if (line.rfind("Device selection changed to:", 0) == 0) out.push_back(line);
        return out;
    };
    // Filling the device box while building logged no change of device.
    EXPECT_TRUE(deviceLines().empty());
    // The same capture sees a change the user makes.
    v.controlPanel->comboBox_gpu->setCurrentIndex(2);
    EXPECT_EQ(deviceLines(), std::vector<std::string>{"Device selection changed to: GPU 0"});
}

TEST(ViewWiring, MapChoiceReachesTheBarBeforeTheView) {
    ScopedDevices devices;
    FakeHost host;
    struct MapView : RecordingView {
        using RecordingView::RecordingView;
        plotkit::ColorMapPtr seen;
        // Reading the bar's map inside the handler shows whether the bar already holds the new map
        // at the moment the view is told.
        void onColormap_changed(plotkit::ColorBarItem* bar) override { seen = bar->colorMap(); }
    } v(&host);
    const auto turbo = plotkit::colormap::get("turbo");
    emit v.bframeB_cmpbar->colorMapMenu()->sigColorMapTriggered(turbo);
    // Pointers are compared, so the bar must hold the very map object emitted, not an equal copy.
    EXPECT_EQ(v.seen, turbo);
    // One bar colours both grey images.
    EXPECT_EQ(v.imgItem_bframe_oct_a->colorMap(), turbo);
    EXPECT_EQ(v.imgItem_bframe_oct_b->colorMap(), turbo);
}

TEST(ViewWiring, SelectAllRunsEachChangedBoxOnce) {
    ScopedDevices devices;
    FakeHost host;
    struct AllView : RecordingView {
        using RecordingView::RecordingView;
        // What the editing slot does: set every boundary's box from the state.
        void on_changedAllLayerVisibility(int state) override {
            rec("all");
            // The base handler's per-boundary handler runs through the boxes' own signals as each
            // one is set here.
            for (auto& [key, row] : curve_ui_mapping) row.visible->setChecked(state == Qt::Checked);
        }
    } v(&host);
    // Counted before the change because QCheckBox emits its state signal only when the state
    // actually changes; boxes already checked stay silent.
    int unchecked = 0;
    for (const auto& [key, row] : v.curve_ui_mapping) unchecked += !row.visible->isChecked();
    v.controlPanel->checkBox_all->setChecked(true);
    // One per-boundary handler call is expected for each box that went from unchecked to checked,
    // and none for the rest.
    EXPECT_EQ(std::count(v.calls.begin(), v.calls.end(), "on_changedLayerVisibility"), unchecked);
    // Five boundary boxes start unchecked, so the count above is not trivially zero.
    EXPECT_EQ(unchecked, 5);
}

TEST(ViewWiring, AFailingHandlerIsLoggedAndShownAndGoesNoFurther) {
    ScopedDevices devices;
    FakeHost host;
    RecordingView v(&host);
    // Set before the click, so the segmentation handler throws on this run.
    v.failNext = true;
    // The capture starts after the view is built, so only the lines from the failing click are
    // seen.
    quilmo::LogCapture log;
    v.controlPanel->pushButton_ai_seg->click();
    // The view catches the exception and logs one warning naming the handler together with the
    // exception's text.
    EXPECT_EQ(viewLines(log, QtWarningMsg), std::vector<std::string>{"on_AISeg failed: no OCT volume to segment"});
    // The same text is shown in the host's status bar, and no other warning follows it.
    EXPECT_EQ(host.status->currentMessage(), "no OCT volume to segment");
}
