// Frame browsing, reset, clean-up, close, the progress dialog and the
// resolution hand-over.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/DataProcessing.h"
#include "shell_fixture.h"
#include "ui_Quenfor.h"

namespace dp = quilmo::utils::DataProcessing;

namespace {

// Logging category that every LogCapture lookup in this file filters on, so only the window's own
// messages are checked.
const std::string kLog = "quilmo_ext_retinal_layer_segmentation.Fundavo";

// Update items a plain frame change asks the view to redraw. Every flag not named here keeps its
// default, and the tests compare recorded _refreshGUI items against this whole value.
const UpdateUIItems kFrameRedraw{.bframeA_oct = true,
                                 .bframeA_curve = true,
                                 .bframeB_oct = true,
                                 .bframeA_octa = true,
                                 .bframeB_curve = true,
                                 .enfaceA_indicators = true};

// Window with a fake view that records calls. Members are built in order, so the scripted
// interaction exists before the window and is destroyed after it. The constructor lets queued work
// run, then raises the frame maximum to 100 so later setValue calls are not clamped. It clears the
// log last, so each test sees only its own calls.
struct WithView {
    quilmo::ui::ScopedScriptedInteraction interaction;
    Fundavo w;
    std::shared_ptr<ViewLog> log = std::make_shared<ViewLog>();
    WithView() {
        useFakeView(w, log);
        turnEventLoop();
        w.ui->spinBox_frameIdx->setMaximum(100);
        log->calls.clear();
    }
    // The window reads Ctrl as held from these scripted modifiers, so this stands in for pressing
    // or letting go of the key without sending any event.
    void hold(bool held) { interaction.script.modifiers = held ? Qt::ControlModifier : Qt::NoModifier; }
    // Browse-mode redraws are the throttled ones done while Ctrl is held; frameRedraws are the
    // full refreshes done outside browse mode.
    std::size_t browseRedraws() const { return log->of("_refreshBrowseFrame").size(); }
    std::vector<ViewCall> frameRedraws() const { return log->of("_refreshGUI"); }
    // The state every browse must end in: no running clock, no Ctrl-browse flag and no frame
    // waiting to be drawn.
    bool idle() const { return !w._frame_browse_timer->isActive() && !w._frame_browse_ctrl_active && !w._frame_browse_pending; }
};

// sendEvent delivers synchronously, so the window's release handling has finished by the time this
// returns and the checks that follow see its result.
void releaseCtrl(QWidget* at) {
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(at, &release);
}

}  // namespace

// Outside browse mode a frame change is one full redraw. The stale browse index of 7 is reported
// as -1, and no clock is started.
TEST(FrameBrowse, ChangeWithoutModifierRedrawsTheFrameOnce) {
    WithView v;
    v.w.Lamivor->_last_browse_frame_idx = 7;
    v.w.ui->spinBox_frameIdx->setValue(3);
    ASSERT_EQ(v.frameRedraws().size(), 1u);
    EXPECT_EQ(v.frameRedraws()[0].items, kFrameRedraw);
    EXPECT_FALSE(v.frameRedraws()[0].a) << "not in browse mode";
    EXPECT_EQ(v.frameRedraws()[0].lastBrowseIdx, -1);
    EXPECT_EQ(v.browseRedraws(), 0u);
    EXPECT_TRUE(v.idle());
}

// While Ctrl is held, the first change is drawn at once and starts the clock. Changes arriving
// before the next tick only mark a frame as pending. The Ctrl release then does one full redraw
// with the plain frame items.
TEST(FrameBrowse, CtrlBurstIsThrottledAndTheReleaseRedrawsOnce) {
    WithView v;
    v.hold(true);
    v.w.ui->spinBox_frameIdx->setValue(2);
    EXPECT_EQ(v.browseRedraws(), 1u) << "the first change is drawn at once";
    EXPECT_TRUE(v.w._frame_browse_timer->isActive());
    for (int f : {3, 4, 5, 6}) v.w.ui->spinBox_frameIdx->setValue(f);
    EXPECT_EQ(v.browseRedraws(), 1u) << "changes inside a tick wait for it";
    EXPECT_TRUE(v.w._frame_browse_pending);

    // The pending tick, then a tick with nothing pending, however busy the machine is.
    QTRY_VERIFY_WITH_TIMEOUT(!v.w._frame_browse_timer->isActive() && !v.w._frame_browse_pending, 5000);
    // Two browse draws: the immediate one for frame 2, and one tick's draw for all of 3 to 6. None
    // of those four frames is drawn on its own.
    EXPECT_EQ(v.browseRedraws(), 2u);
    EXPECT_TRUE(v.frameRedraws().empty());
    EXPECT_FALSE(v.w._frame_browse_timer->isActive()) << "a tick with nothing pending does not restart";
    // The clock has stopped but the browse has not ended; only the release below, or a tick that
    // sees Ctrl up, clears this flag.
    EXPECT_TRUE(v.w._frame_browse_ctrl_active);

    v.hold(false);
    releaseCtrl(v.w.ui->centralwidget);
    ASSERT_EQ(v.frameRedraws().size(), 1u);
    EXPECT_EQ(v.frameRedraws()[0].items, kFrameRedraw);
    EXPECT_EQ(v.frameRedraws()[0].lastBrowseIdx, -1);
    EXPECT_TRUE(v.idle());
}

// Three routes to the end of a browse that do not rely on a Ctrl release at the window's central
// area.
TEST(FrameBrowse, ReleaseLostOrSeenElsewhereStillEndsTheBrowse) {
    {   // Released without any key event: the running clock's tick ends it.
        WithView v;
        v.hold(true);
        v.w.ui->spinBox_frameIdx->setValue(2);
        v.w.ui->spinBox_frameIdx->setValue(3);
        // Ctrl goes up silently, so the next tick finds it released. That gives 2 browse draws
        // (frame 2 at once, frame 3 at the tick) and then the single closing full redraw.
        v.hold(false);
        // Waits for the ticks however busy the machine is.
        QTRY_VERIFY_WITH_TIMEOUT(v.idle(), 5000);
        EXPECT_EQ(v.browseRedraws(), 2u);
        EXPECT_EQ(v.frameRedraws().size(), 1u);
    }
    {   // Released while another widget has the keyboard.
        WithView v;
        v.hold(true);
        v.w.ui->spinBox_frameIdx->setValue(2);
        // Lets the event loop run for a while with Ctrl still scripted as held, so the release
        // below arrives after time has passed and the browse is still active.
        QTest::qWait(60);
        ASSERT_TRUE(v.w._frame_browse_ctrl_active);
        v.hold(false);
        // The release goes to a line edit of the same window, not the central widget, and still
        // ends the browse with one full redraw.
        releaseCtrl(v.w.ui->lineEdit_transfer_oct_name);
        EXPECT_EQ(v.frameRedraws().size(), 1u);
        EXPECT_TRUE(v.idle());
    }
    {   // A mouse release at the central area while Ctrl is still held.
        WithView v;
        v.hold(true);
        v.w.ui->spinBox_frameIdx->setValue(2);
        // A mouse release ends the browse even though its modifiers still report Ctrl as held.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                       Qt::ControlModifier);
        QCoreApplication::sendEvent(v.w.ui->centralwidget, &up);
        EXPECT_EQ(v.frameRedraws().size(), 1u);
        EXPECT_TRUE(v.idle());
    }
}

// Both windows enter browse mode under the same scripted modifiers. A release is matched to the
// window it was delivered in, so it ends only that window's browse.
TEST(FrameBrowse, AReleaseEndsOnlyTheBrowseOfItsOwnWindow) {
    WithView a;
    WithView b;  // its scripted modifiers are the ones in force, for both windows
    b.hold(true);
    a.w.ui->spinBox_frameIdx->setValue(2);
    b.w.ui->spinBox_frameIdx->setValue(2);
    ASSERT_TRUE(a.w._frame_browse_ctrl_active && b.w._frame_browse_ctrl_active);

    QWidget elsewhere;  // a window of neither tool
    // A release in a window that belongs to neither tool must leave both browses running.
    releaseCtrl(&elsewhere);
    releaseCtrl(b.w.ui->lineEdit_transfer_oct_name);
    EXPECT_TRUE(a.w._frame_browse_ctrl_active) << "a release in another window ended this browse";
    EXPECT_TRUE(a.frameRedraws().empty());
    EXPECT_TRUE(b.idle());
    EXPECT_EQ(b.frameRedraws().size(), 1u);

    releaseCtrl(a.w.ui->spinBox_frameIdx);
    EXPECT_TRUE(a.idle());
    EXPECT_EQ(a.frameRedraws().size(), 1u);
}

// With no view built, browsing still moves the flag and the clock, and there is nothing to draw.
// Meta is scripted here instead of Ctrl and is expected to start the browse just the same.
TEST(FrameBrowse, WithoutAViewOnlyTheStateMoves) {
    quilmo::ui::ScopedScriptedInteraction interaction;
    Fundavo w;
    // An empty factory means no view is ever built, which the null check on Lamivor then confirms.
    w.viewFactory = {};
    turnEventLoop();
    ASSERT_EQ(w.Lamivor, nullptr);
    w.ui->spinBox_frameIdx->setMaximum(10);
    interaction.script.modifiers = Qt::MetaModifier;
    w.ui->spinBox_frameIdx->setValue(4);
    EXPECT_TRUE(w._frame_browse_ctrl_active);
    EXPECT_TRUE(w._frame_browse_timer->isActive());
    interaction.script.modifiers = Qt::NoModifier;
    // Waits for the clock's tick however busy the machine is.
    QTRY_VERIFY_WITH_TIMEOUT(!w._frame_browse_ctrl_active, 5000);
}

// steppedFrame moves Down by +1, Up by -1, Right by +10 and Left by -10, clamped to the range 1 to
// 100. For example, Right at 95 gives 105 and is clamped to 100, and Left at 4 gives -6 and is
// clamped to 1. Any other key leaves the value as it is.
TEST(FrameStepping, ArrowKeysStepWithinTheRange) {
    struct Case { int key, value, expected; };
    for (const Case& c : {Case{Qt::Key_Down, 5, 6}, Case{Qt::Key_Down, 100, 100}, Case{Qt::Key_Up, 1, 1},
                          Case{Qt::Key_Up, 5, 4}, Case{Qt::Key_Right, 95, 100}, Case{Qt::Key_Right, 5, 15},
                          Case{Qt::Key_Left, 4, 1}, Case{Qt::Key_Left, 50, 40}, Case{Qt::Key_A, 5, 5}})
        EXPECT_EQ(Fundavo::steppedFrame(c.key, c.value, 1, 100), c.expected) << c.key << " at " << c.value;

    // Without a plot widget holding the focus, keys step nothing.
    WithView v;
    v.w.ui->spinBox_frameIdx->setValue(5);
    // The key release is sent to the window itself rather than to a focused plot, so the frame
    // stays at 5.
    QKeyEvent down(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&v.w, &down);
    EXPECT_EQ(v.w.ui->spinBox_frameIdx->value(), 5);
}

namespace {
// Replaces the three transform, frame and ROI slots with counters. A reset that let a control's
// signal through would show up as a nonzero count.
class CountingWindow : public Fundavo {
public:
    int transforms = 0, frames = 0, rois = 0;
    void onTransform_changed() override { ++transforms; }
    void onFrameIdx_changed() override { ++frames; }
    void onROIChanged() override { ++rois; }
};

// Moves every field that the reset touches away from its empty value. Each source combo gets an
// extra item so that index 1 exists. The volumes are 5x6x7 with the identity record selected, and
// the resolutions are 0.5 so that a return to 1 is visible.
void fillState(CountingWindow& w) {
    Ui_Fundavo& ui = *w.ui;
    for (QComboBox* c : {ui.comboBox_OCT, ui.comboBox_OCTA, ui.comboBox_Seg}) {
        c->addItem("var");
        c->setCurrentIndex(1);
    }
    ui.lineEdit_OCTFilename->setText("/d/a.foct");
    ui.lineEdit_OCTAFilename->setText("/d/a.ssada");
    ui.lineEdit_SegFilename->setText("/d/a.json");
    ui.lineEdit_transfer_oct_name->setText("mine");
    ui.spinBox_frameIdx->setMaximum(50);
    ui.spinBox_frameIdx->setValue(7);
    ui.lineEdit_totalFrame->setText("50");
    ui.comboBox_flatten->setCurrentIndex(2);
    ui.comboBox_permute->setCurrentIndex(3);
    ui.comboBox_flip->setCurrentIndex(1);
    ui.spinBox_roi_top->setValue(5);
    ui.spinBox_roi_bot->setValue(9);
    ui.checkBox_OCTA->setChecked(false);
    ui.statusbar->showMessage("busy");
    w.status_data_shape->setText("Data Shape: 5x6x7");
    // The shown and raw OCT pointers share one array, as they do after a load with no transform.
    w.oct_data = w.oct_data_raw = quilmo::make_array(quilmo::Array(xt::zeros<float>({5, 6, 7})));
    w.octa_data = w.octa_data_flatten = w.oct_data;
    w.curve_data_dict = dp::create_zero_curve_dict(5, 6, 7);
    w.gCurve_data = w.curve_data_dict->records.at("None_012");
    w.volume_size = {5, 6, 7};
    w.flatten_offset = 3.0;
    w.flatten_baseline = 4;
    w.flatten_permute = {1, 0, 2};
    w.current_flatten_method = "RPE-BM";
    w.resolution_width = w.scan_width_mm = w.resolution_height = w.scan_height_mm = w.resolution_depth = 0.5;
    w.last_opened_dir = "/d";
}
}  // namespace

// Runs with clear off and on. Clear decides only whether the file names, the transfer name and the
// source combo choices are dropped. The frame, transforms, ROI, OCTA box, status and data are
// reset in both cases.
TEST(Reset, ReturnsFormAndDataToTheEmptyState) {
    for (bool clear : {false, true}) {
        quilmo::LogCapture capture;
        CountingWindow w;
        auto log = std::make_shared<ViewLog>();
        useFakeView(w, log);
        turnEventLoop();
        fillState(w);
        // Filling the form already fired the counted slots, so the counts start from zero just
        // before the reset.
        w.transforms = w.frames = w.rois = 0;
        log->calls.clear();
        w._reset_for_new_data(clear);

        Ui_Fundavo& ui = *w.ui;
        EXPECT_EQ(ui.lineEdit_OCTFilename->text().isEmpty(), clear);
        EXPECT_EQ(ui.lineEdit_SegFilename->text().isEmpty(), clear);
        EXPECT_EQ(ui.lineEdit_transfer_oct_name->text() == "mine", !clear);
        EXPECT_EQ(ui.comboBox_OCT->currentIndex(), clear ? 0 : 1);
        EXPECT_EQ(ui.comboBox_Seg->currentIndex(), clear ? 0 : 1);
        EXPECT_EQ(ui.spinBox_frameIdx->value(), 1);
        EXPECT_EQ(ui.spinBox_frameIdx->maximum(), 1);
        EXPECT_TRUE(ui.lineEdit_totalFrame->text().isEmpty());
        EXPECT_EQ(ui.comboBox_flatten->currentText(), "None");
        EXPECT_EQ(ui.comboBox_permute->currentText(), "0,1,2");
        EXPECT_EQ(ui.comboBox_flip->currentText(), "None");
        EXPECT_EQ(ui.spinBox_roi_top->value(), 0);
        EXPECT_EQ(ui.spinBox_roi_bot->value(), 0);
        EXPECT_TRUE(ui.checkBox_OCTA->isChecked());
        EXPECT_TRUE(ui.statusbar->currentMessage().isEmpty());
        EXPECT_TRUE(w.status_data_shape->text().isEmpty());
        EXPECT_EQ(w.transforms + w.frames + w.rois, 0) << "silenced controls start nothing";
        // Signals must be unblocked again after the reset, otherwise later user changes to these
        // controls would start nothing.
        for (QObject* o : std::initializer_list<QObject*>{ui.comboBox_OCT, ui.comboBox_flip, ui.spinBox_roi_bot})
            EXPECT_FALSE(o->signalsBlocked());

        EXPECT_EQ(w.oct_data, nullptr);
        EXPECT_EQ(w.octa_data, nullptr);
        EXPECT_EQ(w.oct_data_raw, nullptr);
        EXPECT_EQ(w.octa_data_flatten, nullptr);
        EXPECT_EQ(w.curve_data_dict, nullptr);
        EXPECT_EQ(w.gCurve_data, nullptr);
        // The empty volume size is 1x1x1, not zeros.
        EXPECT_EQ(w.volume_size, (std::array<std::int64_t, 3>{1, 1, 1}));
        // flatten_offset is a variant; std::get<double> would throw if the reset stored another
        // alternative, so this also checks its type.
        EXPECT_EQ(std::get<double>(w.flatten_offset), 0.0);
        EXPECT_EQ(w.flatten_baseline, -1);
        EXPECT_EQ(w.flatten_permute, (std::array<int, 3>{0, 1, 2}));
        EXPECT_EQ(w.current_flatten_method, "None");
        // The whole number 1, which the resolution calculator shows as "1".
        for (ScanValue r : {w.resolution_width, w.scan_width_mm, w.resolution_height, w.scan_height_mm, w.resolution_depth}) {
            EXPECT_EQ(r, 1.0);
            EXPECT_TRUE(r.is_whole());
        }
        EXPECT_EQ(w.last_opened_dir, "/d") << "the reset keeps the file sources";

        // The view is reset exactly once, and no full refresh is asked for.
        EXPECT_EQ(log->of("reset_state").size(), 1u);
        // The OCTA box was unchecked, so checking it asked for one full redraw.
        EXPECT_EQ(log->of("onTabChanged").size(), 1u);
        EXPECT_EQ(log->of("_refreshGUI").size(), 0u);
        EXPECT_EQ(capture.records(kLog, QtDebugMsg).back().message, "Fundavo state reset complete.");
    }
}

// When the view's reset_state throws, the window still drops its data. It logs one warning that
// carries the exception text and finishes the reset as usual.
TEST(Reset, AFailingViewResetIsOnlyLogged) {
    quilmo::LogCapture capture;
    WithView v;
    v.log->failReset = true;
    v.w.oct_data = quilmo::make_array(quilmo::Array(xt::zeros<float>({1, 2, 3})));
    v.w._reset_for_new_data();
    EXPECT_EQ(v.w.oct_data, nullptr);
    const auto warnings = capture.records(kLog, QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "Error resetting Lamivor state: reset broke");
    EXPECT_EQ(capture.records(kLog, QtDebugMsg).back().message, "Fundavo state reset complete.");
}

// A window with no view has nothing to clean and shows no message. With a view, the old view is
// reset before its closeEvent runs, and even when that close throws, a second view is built and
// put in place.
TEST(Cleanup, BuildsANewViewAndReleasesTheOldOne) {
    {
        Fundavo bare;
        bare.cleanup();
        EXPECT_TRUE(bare.ui->statusbar->currentMessage().isEmpty()) << "nothing to clean without a view";
    }
    quilmo::LogCapture capture;
    WithView v;
    Fundavo& w = v.w;
    const auto& log = v.log;
    LayerSegView* old = w.Lamivor;
    ASSERT_NE(old, nullptr);
    // QPointers become null once their widgets are deleted, so the test can see the old view's
    // widgets go away without touching freed memory.
    QPointer<QWidget> oldWidget = old->viewWidget(), oldPanel = old->LayerSegCtrlPanelWidget;
    w.last_opened_dir = "/d";
    w.ui->lineEdit_OCTFilename->setText("/d/a.foct");
    log->calls.clear();
    log->failClose = true;
    w.cleanup();

    ASSERT_NE(w.Lamivor, nullptr);
    EXPECT_NE(w.Lamivor, old);
    // One build by the fixture and one by cleanup.
    EXPECT_EQ(log->built, 2);
    ASSERT_GE(log->calls.size(), 2u);
    EXPECT_EQ(log->calls[0].name, "reset_state");
    EXPECT_EQ(log->of("closeEvent").size(), 1u);
    EXPECT_EQ(w.ui->stackedWidget->count(), 1);
    EXPECT_EQ(w.ui->stackedWidget->currentIndex(), 0);
    EXPECT_EQ(w.ui->stackedWidget->widget(0), w.Lamivor->LayerSegCtrlPanelWidget);
    // After the swap, the layout holds two items.
    EXPECT_EQ(w.ui->horizontalLayout_15->count(), 2);
    EXPECT_TRUE(w.ui->lineEdit_OCTFilename->text().isEmpty());
    // Unlike _reset_for_new_data, cleanup also forgets the last opened directory.
    EXPECT_TRUE(w.last_opened_dir.isEmpty());
    EXPECT_EQ(w.ui->statusbar->currentMessage(), "Layer Segmentation reset successfully");
    EXPECT_EQ(capture.records(kLog, QtWarningMsg).back().message, "Error during Lamivor closeEvent: close broke");
    EXPECT_EQ(w.current_tab_index, 1);

    // The old widgets are released by deferred deletion, so they survive until deferred deletes
    // are processed.
    deleteDeferred();
    EXPECT_TRUE(oldWidget.isNull());
    EXPECT_TRUE(oldPanel.isNull()) << "the side panel goes with its view";
}

// The window closes and hides even when the view's closeEvent throws, and the view stays in place
// after the close.
TEST(Close, ClosesAlsoWhenTheViewFails) {
    {
        quilmo::LogCapture capture;
        WithView v;
        v.log->failClose = true;
        v.w.show();
        EXPECT_TRUE(v.w.close());
        EXPECT_FALSE(v.w.isVisible());
        EXPECT_EQ(v.log->of("closeEvent").size(), 1u);
        EXPECT_EQ(capture.records(kLog, QtWarningMsg).back().message, "Error during Lamivor closeEvent: close broke");
        EXPECT_NE(v.w.Lamivor, nullptr) << "closing neither deletes nor drops the view";
    }
    {
        // Closed before the event loop has turned, so before the view has been built.
        Fundavo w;
        w.show();
        EXPECT_TRUE(w.close()) << "before the view exists";
    }
}

// A new dialog is shown at once with range 0 to 100, value 0 and window modality. Omitting the
// text keeps the label, an explicit empty QString clears it, and the value 100 closes the dialog,
// which is then deleted.
TEST(ProgressDialog, ShowsAdvancesAndClosesAt100) {
    Fundavo w;
    QPointer<QProgressDialog> d = w._create_progress_dialog("Title", "Working...");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->minimum(), 0);
    EXPECT_EQ(d->maximum(), 100);
    EXPECT_EQ(d->value(), 0);
    EXPECT_EQ(d->windowTitle(), "Title");
    EXPECT_EQ(d->labelText(), "Working...");
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    w._update_progress_dialog(d, 40);
    EXPECT_EQ(d->labelText(), "Working...");
    w._update_progress_dialog(d, 60, QString());
    EXPECT_TRUE(d->labelText().isEmpty());
    EXPECT_TRUE(d->isVisible());
    w._update_progress_dialog(d, 100);
    EXPECT_FALSE(d->isVisible());
    deleteDeferred();
    EXPECT_TRUE(d.isNull()) << "a closed dialog is deleted";

    // 100 closes whatever the maximum; the maximum alone does not.
    QPointer<QProgressDialog> small = w._create_progress_dialog("T", "t", 50);
    QPointer<QProgressDialog> large = w._create_progress_dialog("T", "t", 200);
    // 199 is past 100, yet the dialog stays up, so only the value 100 itself closes it and a
    // maximum of 200 does not.
    w._update_progress_dialog(large, 200 - 1);
    EXPECT_TRUE(large->isVisible());
    w._update_progress_dialog(small, 100);
    deleteDeferred();
    EXPECT_TRUE(small.isNull());
    EXPECT_TRUE(large);
    // Closed by hand so no dialog outlives the test.
    large->close();
}

// A dialog the user closes mid-step, while an update lets events in or
// between updates: the step's later updates leave it alone.
TEST(ProgressDialog, SurvivesTheUserClosingIt) {
    // The queued close runs while the update lets events in, which ends with the QPointer null.
    // The step's later updates receive null and do nothing.
    Fundavo w;
    QPointer<QProgressDialog> d = w._create_progress_dialog("Loading Data", "Loading Data...", 100);
    // Queued, so the close takes effect only when the update processes events, not before it
    // starts.
    QMetaObject::invokeMethod(d, &QWidget::close, Qt::QueuedConnection);
    w._update_progress_dialog(d, 30, QString("Reading..."));
    EXPECT_FALSE(d && d->isVisible());
    deleteDeferred();
    ASSERT_TRUE(d.isNull());
    w._update_progress_dialog(d, 60);
    w._update_progress_dialog(d, 100);

    // Second case: the dialog is closed and deleted between updates rather than during one.
    d = w._create_progress_dialog("Flatten Data", "Flattening Data...");
    d->close();
    deleteDeferred();
    w._update_progress_dialog(d, 90);
    w._update_progress_dialog(d, 100);
    EXPECT_TRUE(d.isNull());
}

// A window-modal dialog that has been up for its minimum duration processes
// pending events inside its own setValue, and goes on using itself after them.
// A close of the dialog taking effect there (its deletion carried out, from
// deeper down, before setValue returns) is held back until setValue has
// returned; then the dialog goes, and the rest of the update leaves it alone.
TEST(ProgressDialog, ADialogClosedInsideItsOwnValueUpdateIsLeftAlone) {
    // For each case, AtProgress runs the closing callback when the dialog reaches the case's
    // value. The callback records the label at that moment and flushes deferred deletions, and the
    // connection below records whether the dialog was destroyed while setValue was still running.
    Fundavo w;
    struct Case {
        int value;
        std::optional<QString> text;
    };
    // One case each for a new label, an empty label and no label argument.
    for (const Case& c : {Case{30, QString("Reading...")}, Case{60, QString()}, Case{100, std::nullopt}}) {
        QPointer<QProgressDialog> d;
        QString labelWhenClosed;
        bool insideSetValue = false;
        bool destroyedInsideSetValue = false;
        AtProgress closeInside(c.value, [&] {
            insideSetValue = true;
            labelWhenClosed = d->labelText();
            d->close();
            // Carries out pending deferred deletions from inside setValue; the window must hold
            // back the dialog's deletion until setValue has returned.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            insideSetValue = false;
        });
        d = w._create_progress_dialog("Loading Data", "Loading Data...");
        ASSERT_TRUE(d);
        QObject::connect(d, &QObject::destroyed, [&] { destroyedInsideSetValue = insideSetValue; });
        // Makes the dialog process events inside its own setValue, so the close happens there.
        pastMinimumDuration(d);
        w._update_progress_dialog(d, c.value, c.text);
        EXPECT_TRUE(closeInside.ran()) << c.value;
        EXPECT_EQ(labelWhenClosed, "Loading Data...") << c.value << ": closed inside setValue, before the label";
        EXPECT_FALSE(destroyedInsideSetValue) << c.value << ": deleted under its own setValue, which goes on using it";
        EXPECT_TRUE(d.isNull()) << c.value;
        // The dialog is gone, so a further update on the null pointer must be harmless.
        w._update_progress_dialog(d, 100);
    }
    deleteDeferred();
    // Once deferred deletions run, no dialog is left as a child of the window.
    EXPECT_TRUE(w.findChildren<QProgressDialog*>().isEmpty());
}

// The window a step works in may be closed and deleted while an update lets
// events run (the host does that to its tool windows). The update holds the
// deletion back, closes the dialog and ends the step; the window goes once the
// step has returned to the event loop. A window closed but kept lets the step
// go on.
TEST(ProgressDialog, AnUpdateEndsTheStepWhenItsWindowIsGoingAway) {
    // Each case closes the window at one point of a three-call step. done counts the calls
    // finished before the step ended: for "at 30", opening finishes (1) and the update to 30
    // throws, so done is 1.
    struct Case {
        const char* when;
        int at;
        bool insideSetValue;
        bool deletedOnClose;
        int done;  // calls done before the step ended: opening, 30, 100
    };
    for (const Case& c : {Case{"while opening", AtProgress::kAtShow, false, true, 0},
                          Case{"at 30", 30, false, true, 1},
                          Case{"inside setValue(30)", 30, true, true, 1},
                          Case{"at 100", 100, false, true, 2},
                          Case{"inside setValue(100)", 100, true, true, 2},
                          Case{"at 30, kept", 30, false, false, 3}}) {
        auto views = std::make_shared<ViewLog>();
        // Allocated on the heap and watched through a QPointer so that a delete-on-close shows up
        // as null.
        QPointer<Fundavo> w = new Fundavo;
        useFakeView(*w, views);
        turnEventLoop();
        // With delete-on-close, the update that sees the close throws StepAbandoned. Without it,
        // the window is only hidden and all three calls finish.
        w->setAttribute(Qt::WA_DeleteOnClose, c.deletedOnClose);
        w->show();
        AtProgress closeWindow(c.at, [&] { w->close(); });
        int done = 0;
        bool abandoned = false;
        try {
            QPointer<QProgressDialog> d = w->_create_progress_dialog("Flatten Data", "Flattening Data...");
            ++done;
            // d can be null when the window was closed while the dialog was opening.
            if (c.insideSetValue && d) pastMinimumDuration(d);
            w->_update_progress_dialog(d, 30);
            ++done;
            w->_update_progress_dialog(d, 100);
            ++done;
        } catch (const quilmo::StepAbandoned&) {
            abandoned = true;
        }
        EXPECT_TRUE(closeWindow.ran()) << c.when;
        EXPECT_EQ(abandoned, c.deletedOnClose) << c.when;
        EXPECT_EQ(done, c.done) << c.when;
        // The window must still exist right after the step; its deletion is held back until
        // control returns to the event loop.
        ASSERT_TRUE(w) << c.when << ": deleted under the step";
        EXPECT_FALSE(w->isVisible()) << c.when;
        for (auto* d : w->findChildren<QProgressDialog*>()) EXPECT_FALSE(d->isVisible()) << c.when;
        deleteDeferred();
        EXPECT_EQ(w.isNull(), c.deletedOnClose) << c.when;
        // Deletes the window that was closed but kept; for the deleted cases the pointer is null
        // and delete does nothing.
        delete w.data();
    }
}

// A step that runs inside another step's update (a timer of the view firing
// during a load, say) gives up when the window is going away, and so does the
// outer step at its own next check; the window goes once both have returned.
TEST(ProgressDialog, AStepInsideAnotherGivesUpWithItAndTheWindowGoesAfterBoth) {
    // The inner step runs from the outer step's update to 30. It queues the window's close and
    // abandons at its own update. Its flush of deferred deletions must not delete the window while
    // the outer step is still running, and the outer step abandons at its next check.
    auto views = std::make_shared<ViewLog>();
    QPointer<Fundavo> w = new Fundavo;
    useFakeView(*w, views);
    turnEventLoop();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    bool innerGaveUp = false;
    AtProgress innerStep(30, [&] {
        try {
            QPointer<QProgressDialog> d = w->_create_progress_dialog("Inner", "Working...");
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
            w->_update_progress_dialog(d, 50);
        } catch (const quilmo::StepAbandoned&) {
            innerGaveUp = true;
        }
        // The outer update's event processing goes on, and carries out the
        // deferred deletions asked for so far, as a later pass of it would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    bool outerGaveUp = false;
    try {
        QPointer<QProgressDialog> d = w->_create_progress_dialog("Loading Data", "Loading Data...");
        w->_update_progress_dialog(d, 30);
        w->_update_progress_dialog(d, 100);
    } catch (const quilmo::StepAbandoned&) {
        outerGaveUp = true;
    }
    EXPECT_TRUE(innerGaveUp);
    EXPECT_TRUE(outerGaveUp);
    ASSERT_TRUE(w) << "deleted under the outer step";
    deleteDeferred();
    EXPECT_TRUE(w.isNull());
    delete w.data();
}

// The canceled signal reaches the callback only when the dialog is cancelable. A cancelable dialog
// with no callback is closed and deleted on cancel instead.
TEST(ProgressDialog, CancelConnectsOnlyWhenCancelable) {
    Fundavo w;
    int called = 0;
    QPointer<QProgressDialog> off = w._create_progress_dialog("T", "t", 100, false, [&] { ++called; });
    emit off->canceled();
    EXPECT_EQ(called, 0);
    QPointer<QProgressDialog> cb = w._create_progress_dialog("T", "t", 100, true, [&] { ++called; });
    emit cb->canceled();
    EXPECT_EQ(called, 1);
    QPointer<QProgressDialog> closes = w._create_progress_dialog("T", "t", 100, true);
    emit closes->canceled();
    deleteDeferred();
    EXPECT_TRUE(closes.isNull());
    // The two dialogs that were not cancelled are closed by hand.
    for (auto* d : {off.data(), cb.data()}) d->close();
}

// An OCTA volume alone does not open the calculator and only reports that no data is loaded. With
// an OCT volume, it is run once; the scripted run stores nothing, so every value keeps its default
// of 1. updateResolution takes the three pixel sizes first and then the two scan sizes in mm.
TEST(Resolution, OpensTheCalculatorOnlyWithAnOctVolumeAndStoresItsResult) {
    quilmo::ui::ScopedScriptedInteraction interaction;
    Fundavo w;
    w.octa_data = quilmo::make_array(quilmo::Array(xt::zeros<float>({1, 2, 3})));
    w.ui->pushButton_update_resolution->click();
    EXPECT_EQ(w.ui->statusbar->currentMessage(), "No data is loaded");
    EXPECT_TRUE(interaction.script.callsOf("exec").empty());

    w.oct_data = w.octa_data;
    w.ui->pushButton_update_resolution->click();
    EXPECT_EQ(interaction.script.callsOf("exec").size(), 1u);
    for (double r : {w.resolution_width, w.resolution_height, w.resolution_depth, w.scan_width_mm, w.scan_height_mm})
        EXPECT_EQ(r, 1.0) << "a cancelled calculator changes nothing";

    w.updateResolution({0.01, 0.02, 0.0039}, {6.0, 6.5});
    EXPECT_EQ(w.resolution_width, 0.01);
    EXPECT_EQ(w.resolution_height, 0.02);
    EXPECT_EQ(w.resolution_depth, 0.0039);
    EXPECT_EQ(w.scan_width_mm, 6.0);
    EXPECT_EQ(w.scan_height_mm, 6.5);
}
