// Reset, close and show again, theme changes, arrow keys, tab activation and
// the progress dialog of the view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <atomic>
#include <malloc.h>
#include <thread>

#include "Fundavo.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorMapMenu.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "quilmo/AppContext.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Hestrel.h"
#include "ui_Quenfor.h"
#include "ui_Tovaril.h"
#include "view_fixture.h"

namespace {

// The two menu style sheets are computed once and compared against the colour-bar menus after each
// theme change.
const QString kDarkMenu = Lamivor::menuStyleSheet("dark");
const QString kLightMenu = Lamivor::menuStyleSheet("light");

// A view that writes down the redraws asked of it.
class RedrawView : public Lamivor {
public:
    using Lamivor::Lamivor;
    // Records each redraw request's items in call order, so tests can compare the exact sequence.
    std::vector<UpdateUIItems> redraws;
    // Written on whichever thread the theme callback runs on.
    std::atomic<int> themeEvents{0};
    // Both counters are atomic because the theme callback may write them from the bus's thread
    // while the test reads them on the UI thread.
    std::atomic<QThread*> themeThread{nullptr};
    void _refreshGUI(const UpdateUIItems& items, bool browse) override {
        // The request is recorded before it is forwarded, so it appears in the list even if the
        // redraw itself throws.
        redraws.push_back(items);
        Lamivor::_refreshGUI(items, browse);
    }
    void _on_theme_changed(const quilmo::ValueMap& data) override {
        // Records the calling thread, so a test can check on which thread the view handled the
        // event.
        themeThread = QThread::currentThread();
        ++themeEvents;
        // Widgets may be restyled on their own thread only.
        if (QThread::currentThread() == thread()) Lamivor::_on_theme_changed(data);
    }
};

// A plot whose clear fails.
class BrokenPlot : public quilmo::utils::CurveEditorPlot {
public:
    using CurveEditorPlot::CurveEditorPlot;
    // Clearing always throws, so that a reset meeting a failing plot can be checked to still clear
    // the other panes.
    void clear() override { throw std::runtime_error("plot broke"); }
};

void fillImage(plotkit::ImageItem* item) {
    // The buffer holds 12 pixels for the 3 x 4 image, so after this the item is no longer empty.
    const std::vector<float> pixels(12, 1.0f);
    item->setImage(pixels.data(), 3, 4);
}

std::vector<QString> menuSheets(const Lamivor& v) {
    std::vector<QString> out;
    // The colour bars are taken in the order B-frame A, B-frame B, en-face, matching the
    // three-entry vectors the tests compare against.
    for (auto* bar : {v.bframeA_cmpbar, v.bframeB_cmpbar, v.enfaceA_cmpbar}) out.push_back(bar->colorMapMenu()->styleSheet());
    return out;
}

class ViewLifecycle : public ::testing::Test {
protected:
    ScopedDevices devices;
    FakeHost host;
};

}  // namespace

TEST_F(ViewLifecycle, ResetReturnsStateAndEveryModeControlToTheStart) {
    Lamivor v(&host);
    auto& p = *v.controlPanel;
    // Interpolation on and transposed, as the editing slots leave them.
    v.enableInterpolation = true;
    v.isTranspose = true;
    v.indicatorDirection = 0;
    v.flatten_baseline = 7;
    // The fluid data is a 2 x 2 x 2 volume of zeros; only its presence matters, because the reset
    // must drop it.
    v.all_fluid_data = std::make_shared<const quilmo::LabelVolume>(xt::zeros<std::uint8_t>({2, 2, 2}));
    v.interp_key_curve_ranges.emplace();
    v._enface_indicator_ready = true;
    v.bframe_b_type = "Slow";
    v._enface_display_side = 40;
    v._last_browse_frame_idx = 3;
    p.pushButton_Switch_Interp->setText("Interpolation: ON");
    p.pushButton_Restart_Interp->setEnabled(true);
    p.spinBox_Interp_step->setEnabled(false);
    v.ui->pushButton_transp->setToolTip("Transpose ON");
    v.enface_plot->setTransposed(true);
    v.enface_plot->setDirection(0);
    for (auto* item : {v.imgItem_bframe_oct_a, v.imgItem_bframe_octa_a, v.imgItem_bframe_oct_b, v.imgItem_enface,
                       v.imgItem_enface_interp_line})
        fillImage(item);

    // The log capture starts just before the reset, so only the reset's own messages are counted.
    quilmo::LogCapture log;
    v.reset_state();

    EXPECT_FALSE(v.enableInterpolation);
    EXPECT_FALSE(v.isTranspose);
    // The reset sets the direction to 1 and uses -1 for "no baseline" and "no frame browsed yet",
    // regardless of the values set before.
    EXPECT_EQ(v.indicatorDirection, 1);
    EXPECT_EQ(v.flatten_baseline, -1);
    EXPECT_FALSE(v.all_fluid_data);
    EXPECT_FALSE(v.interp_key_curve_ranges);
    EXPECT_FALSE(v._enface_indicator_ready);
    EXPECT_EQ(v._last_browse_frame_idx, -1);
    // Kept across a reset.
    EXPECT_EQ(v.bframe_b_type, "Slow");
    EXPECT_EQ(v._enface_display_side, 40);
    // The controls agree with the state again.
    EXPECT_EQ(p.pushButton_Switch_Interp->text(), "Interpolation: OFF");
    EXPECT_FALSE(p.pushButton_Restart_Interp->isEnabled());
    EXPECT_TRUE(p.spinBox_Interp_step->isEnabled());
    EXPECT_EQ(v.ui->pushButton_transp->toolTip(), "Transpose OFF");
    EXPECT_FALSE(v.enface_plot->isTransposed());
    EXPECT_EQ(v.enface_plot->direction(), 1);
    for (auto* item : {v.imgItem_bframe_oct_a, v.imgItem_bframe_octa_a, v.imgItem_bframe_oct_b, v.imgItem_enface,
                       v.imgItem_enface_interp_line})
        EXPECT_TRUE(item->isEmpty());
    // Exactly one debug line and no warnings, so a clean reset reports its completion once.
    EXPECT_EQ(viewLines(log, QtDebugMsg), std::vector<std::string>{"Lamivor state reset complete."});
    EXPECT_TRUE(viewLines(log, QtWarningMsg).empty());
}

TEST_F(ViewLifecycle, ResetClearsEveryPaneEvenWhenOneFails) {
    Lamivor v(&host);
    // The broken plot is parented to the view and added to pane A, so it is deleted with the view
    // and is the plot the reset reaches.
    auto* broken = new BrokenPlot(&v, false);
    v.imgView_bframe_a->addItem(broken);
    v.bframe_plot_a = broken;
    // Pane B is given a drawn curve, so the check below shows that the reset still reached it
    // after pane A's clear threw.
    v.bframe_plot_b->set_curve({{1, 2, 3}}, {quilmo::utils::CurveStyle{}});
    v.bframe_plot_b->plot();
    for (auto* item : {v.imgItem_bframe_oct_a, v.imgItem_bframe_oct_b, v.imgItem_enface}) fillImage(item);

    quilmo::LogCapture log;
    v.reset_state();
    EXPECT_TRUE(v.imgItem_bframe_oct_a->isEmpty());
    EXPECT_TRUE(v.imgItem_bframe_oct_b->isEmpty());
    EXPECT_TRUE(v.imgItem_enface->isEmpty());
    EXPECT_TRUE(v.bframe_plot_b->curves().empty());
    // The failure is logged once, as a warning that carries the exception's message, and the reset
    // still finishes with its usual debug line.
    EXPECT_EQ(viewLines(log, QtWarningMsg),
              std::vector<std::string>{"Error clearing image plots in reset_state: plot broke"});
    EXPECT_EQ(viewLines(log, QtDebugMsg), std::vector<std::string>{"Lamivor state reset complete."});
}

TEST_F(ViewLifecycle, CloseReleasesThePanesAndShowingAgainBringsBackWhatWasShown) {
    RedrawView v(&host);
    v.resize(900, 500);
    v.show();
    // The user had hidden the right B-frame before the close.
    v.imgView_bframe_b->hide();
    v.bframe_plot_a->set_curve({{1, 2, 3}}, {quilmo::utils::CurveStyle{}});

    // The first close clears the plotted curve and hides the image views and both colour bars.
    v.closeEvent(nullptr);
    EXPECT_TRUE(v.bframe_plot_a->curves().empty());
    for (QWidget* w : {static_cast<QWidget*>(v.imgView_bframe_a), static_cast<QWidget*>(v.imgView_enface),
                       static_cast<QWidget*>(v.gr_wid_bf_a), static_cast<QWidget*>(v.gr_wid_bf_b)})
        EXPECT_TRUE(w->isHidden());
    // The main window's clean-up closes once more; the first close's picture holds.
    QCloseEvent event;
    v.closeEvent(&event);
    // A second close, this time with a real event, accepts the event and leaves the state from the
    // first close in place.
    EXPECT_TRUE(event.isAccepted());

    v.hide();
    v.redraws.clear();
    v.show();
    EXPECT_FALSE(v.imgView_bframe_a->isHidden());
    EXPECT_FALSE(v.imgView_enface->isHidden());
    EXPECT_FALSE(v.gr_wid_bf_b->isHidden());
    EXPECT_TRUE(v.imgView_bframe_b->isHidden());
    // The first show after a close brings back the panes that were visible and asks for exactly
    // one full redraw; pane B stays hidden.
    EXPECT_EQ(v.redraws, std::vector<UpdateUIItems>{UpdateUIItems::All()});
    // A later show is an ordinary one.
    v.hide();
    v.redraws.clear();
    v.show();
    // Without a close before it, showing the view asks for no redraw.
    EXPECT_TRUE(v.redraws.empty());
}

TEST_F(ViewLifecycle, ThemeEventsRestyleTheMenus) {
    std::unique_ptr<quilmo::AppContext> context(quilmo::AppContext::create_default("dark"));
    Lamivor v(&host, context.get());
    struct Case {
        const char* name;
        quilmo::ValueMap payload;
        QString theme;
        QString sheet;
    };
    // The cases run in order on one view, so each starts from the previous case's theme. Only
    // "dark" in lower case selects the dark menus, so "Dark" gets the light ones. A payload
    // without theme_id yields "dark" even after "light".
    const Case cases[] = {
        {"light", {{"theme_id", "light"}}, "light", kLightMenu},
        {"no theme_id", {}, "dark", kDarkMenu},
        {"capitalised", {{"theme_id", "Dark"}}, "Dark", kLightMenu},
        {"dark", {{"theme_id", "dark"}}, "dark", kDarkMenu},
        {"not a text: ignored", {{"theme_id", 3}}, "dark", kDarkMenu},
    };
    for (const auto& c : cases) {
        // Publishing on the context's bus is handled before publish returns here, since the checks
        // follow it directly.
        context->event_bus()->publish("theme_changed", c.payload);
        EXPECT_EQ(v.theme, c.theme) << c.name;
        EXPECT_EQ(menuSheets(v), (std::vector<QString>{c.sheet, c.sheet, c.sheet})) << c.name;
    }
}

TEST_F(ViewLifecycle, ThemeChangeAfterCleanUpReachesOnlyTheLiveView) {
    quilmo::ui::ScopedScriptedInteraction dialogs;
    std::unique_ptr<quilmo::AppContext> context(quilmo::AppContext::create_default("dark"));
    auto* themes = context->get_component_as<quilmo::ThemeManager>("theme_manager");
    quilmo::EventBus* bus = context->event_bus();
    {
        Fundavo w(nullptr, context.get(), "dark");
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // QPointers to the first view and its side panel turn null once cleanup and deferred
        // deletion remove them.
        QPointer<QWidget> first = w.Lamivor ? w.Lamivor->viewWidget() : nullptr;
        QPointer<QWidget> firstPanel = w.Lamivor ? w.Lamivor->LayerSegCtrlPanelWidget : nullptr;
        ASSERT_TRUE(first);
        // The bus holds one theme subscription before cleanup and one after it, so the old view
        // gave its subscription up when the new view took one.
        EXPECT_EQ(bus->subscriber_count("theme_changed"), 1u);

        w.cleanup();
        deleteDeferred();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(first);
        EXPECT_FALSE(firstPanel);
        ASSERT_TRUE(w.Lamivor);
        EXPECT_EQ(bus->subscriber_count("theme_changed"), 1u);

        // A fresh view: its own panel, back at the start.
        auto* live = dynamic_cast<Lamivor*>(w.Lamivor);
        ASSERT_TRUE(live);
        // The rebuilt view starts over: slab key "ILM", and its own panel at index 0 of the
        // stacked widget.
        EXPECT_EQ(live->_get_slab_key(), "ILM");
        EXPECT_EQ(w.ui->stackedWidget->indexOf(live->LayerSegCtrlPanelWidget), 0);
        // A theme change through the theme manager reaches the live view, with its theme and all
        // three menus updated.
        themes->set_theme("light");
        EXPECT_EQ(live->theme, "light");
        EXPECT_EQ(menuSheets(*live), (std::vector<QString>{kLightMenu, kLightMenu, kLightMenu}));
    }
    deleteDeferred();
    // With the main window gone, no theme subscriber remains on the bus.
    EXPECT_EQ(bus->subscriber_count("theme_changed"), 0u);
    themes->set_theme("dark");
}

// A bus that calls its subscribers on a thread of its own (here: a context
// living on a worker thread) still has the view restyled on the UI thread.
TEST_F(ViewLifecycle, ThemeEventDeliveredOnAnotherThreadIsHandledOnTheUiThread) {
    QThread* const uiThread = QThread::currentThread();
    QThread worker;
    worker.start();
    std::unique_ptr<quilmo::AppContext> context(quilmo::AppContext::create_default("dark"));
    // With the context on the worker, its bus calls subscribers there, which is the cross-thread
    // case under test.
    context->moveToThread(&worker);
    // The context comes back to this thread and the worker stops, however the test ends.
    struct Return {
        quilmo::AppContext* context;
        QThread* worker;
        QThread* home;
        ~Return() {
            // moveToThread must be called on the thread the object lives on, so the move back runs
            // on the worker. The blocking call waits for it before the worker is told to quit.
            QMetaObject::invokeMethod(context, [this] { context->moveToThread(home); }, Qt::BlockingQueuedConnection);
            worker->quit();
            worker->wait();
        }
    } giveBack{context.get(), &worker, uiThread};

    RedrawView v(&host, context.get());
    // Published here, delivered on the worker: the view's callback runs there.
    context->event_bus()->publish("theme_changed", {{"theme_id", "light"}});
    // qWaitFor runs the event loop for up to 5000 ms until the view's handler has counted an
    // event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.themeEvents > 0; }, 5000));
    // A further pass of the event loop runs anything still queued, so a second, late call would
    // also be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(v.themeEvents, 1);
    // One call, made on the UI thread: the view passes the callback from the worker over to its
    // own thread before _on_theme_changed runs.
    EXPECT_EQ(v.themeThread, uiThread);
    EXPECT_EQ(v.theme, "light");
    EXPECT_EQ(menuSheets(v), (std::vector<QString>{kLightMenu, kLightMenu, kLightMenu}));
}

TEST_F(ViewLifecycle, ArrowKeysStepTheMainWindowsFrameWithinItsRange) {
    Lamivor v(&host);
    // With the interpolation step at 3, Right and Left move by 3 while Up and Down move by 1.
    v.controlPanel->spinBox_Interp_step->setValue(3);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int from;
        int to;
        bool taken;
    };
    // The cases show a frame range of 1 to 20: Right from 19 gives 20 instead of 22, and Left from
    // 2 gives 1 instead of -1. Control does not change the step, and PageDown, Home and letter
    // keys are left to other handlers.
    const Case cases[] = {
        {Qt::Key_Down, Qt::NoModifier, 5, 6, true},     {Qt::Key_Down, Qt::NoModifier, 20, 20, true},
        {Qt::Key_Up, Qt::NoModifier, 5, 4, true},       {Qt::Key_Up, Qt::NoModifier, 1, 1, true},
        {Qt::Key_Right, Qt::NoModifier, 5, 8, true},    {Qt::Key_Right, Qt::NoModifier, 19, 20, true},
        {Qt::Key_Left, Qt::NoModifier, 5, 2, true},     {Qt::Key_Left, Qt::NoModifier, 2, 1, true},
        {Qt::Key_Down, Qt::ControlModifier, 5, 6, true}, {Qt::Key_PageDown, Qt::NoModifier, 5, 5, false},
        {Qt::Key_Home, Qt::NoModifier, 5, 5, false},    {Qt::Key_A, Qt::NoModifier, 5, 5, false},
    };
    for (const auto& c : cases) {
        host.frame->setValue(c.from);
        // The view reacts to key releases, so each case sends a release event straight to the
        // view.
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers);
        QCoreApplication::sendEvent(&v, &release);
        EXPECT_EQ(host.frame->value(), c.to) << c.key << " from " << c.from;
        // Whether the event was accepted shows whether the view used the key, regardless of
        // whether the frame changed.
        EXPECT_EQ(release.isAccepted(), c.taken) << c.key;
    }
}

TEST_F(ViewLifecycle, ArrowReleasesOfAFocusedComboBoxStepNoFrame) {
    Lamivor v(&host);
    v.show();
    QApplication::setActiveWindow(&v);
    v.ui->comboBox_enfaceA_Slab->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), v.ui->comboBox_enfaceA_Slab);
    host.frame->setValue(5);
    // A focused combo box keeps its arrow releases for its own list, so the frame stays at 5.
    QTest::keyRelease(v.ui->comboBox_enfaceA_Slab, Qt::Key_Down);
    EXPECT_EQ(host.frame->value(), 5);
    v.imgView_bframe_a->setFocus();
    // On a focused image view the same release steps the frame from 5 to 6.
    QTest::keyRelease(v.imgView_bframe_a, Qt::Key_Down);
    EXPECT_EQ(host.frame->value(), 6);
}

TEST(ViewInMainWindow, AnArrowReleaseOnAPlotStepsOneFrame) {
    ScopedDevices devices;
    quilmo::ui::ScopedScriptedInteraction dialogs;
    {
        Fundavo w;
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        auto* view = dynamic_cast<Lamivor*>(w.Lamivor);
        ASSERT_TRUE(view);
        // The maximum is raised to 30, so that the step of 10 below is not cut off by the range.
        w.ui->spinBox_frameIdx->setMaximum(30);
        w.ui->spinBox_frameIdx->setValue(10);
        w.show();
        QApplication::setActiveWindow(&w);
        view->imgView_bframe_b->setFocus();
        QTest::keyRelease(view->imgView_bframe_b, Qt::Key_Down);
        EXPECT_EQ(w.ui->spinBox_frameIdx->value(), 11);
        QTest::keyRelease(view->imgView_bframe_b, Qt::Key_Right);
        // Right moves by the interpolation step, here from 11 to 21.
        EXPECT_EQ(w.ui->spinBox_frameIdx->value(), 21);
    }
    deleteDeferred();
}

TEST_F(ViewLifecycle, TabActivationRedrawsThenFits) {
    RedrawView v(&host);
    // A plain tab activation asks for a full redraw; activation with the second flag set asks only
    // for B-frame A's curve.
    v.onTabChanged();
    v.onTabChanged(false, true);
    EXPECT_EQ(v.redraws, (std::vector<UpdateUIItems>{UpdateUIItems::All(), UpdateUIItems{.bframeA_curve = true}}));

    // A volume of B-frames of 10 rows x 20 columns, drawn by the redraw.
    host.oct_data = quilmo::make_array(xt::ones<float>({host.frame->value(), 10, 20}));
    // The range is first moved far away from the image, so that only a fit to the image can bring
    // the 20 x 10 rectangle back into view.
    v.bframe_plot_a->setRange(QRectF(500, 500, 5, 5));
    v.onTabChanged(true, false);
    // The data is dropped again after the activation, so it cannot leak into later tests that
    // share the host.
    host.oct_data = nullptr;
    EXPECT_TRUE(v.bframe_plot_a->getViewBox()->viewRect().contains(QRectF(0, 0, 20, 10)))
        << "the left plot was not fitted to its image";
}

TEST_F(ViewLifecycle, ProgressDialogOpensModalAndClosesAtItsEnd) {
    Lamivor v(&host);
    // The dialog starts at 0 of 100, with no cancel button, and is window-modal over the view.
    QPointer<QProgressDialog> d = v._create_progress_dialog("AI Layer Segmentation", "Loading AI model...");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->parentWidget(), &v);
    EXPECT_EQ(d->windowTitle(), "AI Layer Segmentation");
    EXPECT_EQ(d->labelText(), "Loading AI model...");
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    EXPECT_EQ(d->maximum(), 100);
    EXPECT_EQ(d->value(), 0);
    EXPECT_TRUE(d->findChildren<QPushButton*>().isEmpty()) << "a cancel button";
    // Wide enough that the title bar shows the whole title beside its buttons.
    EXPECT_GE(d->width(), d->fontMetrics().horizontalAdvance(d->windowTitle()) + 120);
    v._update_progress_dialog(d, 99.9);
    // 99.9 becomes 99, so the value is cut to a whole number, not rounded up to 100, which would
    // end the dialog.
    EXPECT_EQ(d->value(), 99);
    EXPECT_EQ(d->labelText(), "Loading AI model...");
    EXPECT_TRUE(d->isVisible());
    v._update_progress_dialog(d, 100, QString("Done"));
    // Reaching 100 closes the dialog, and after deferred deletion the QPointer reads null.
    EXPECT_FALSE(d && d->isVisible());
    deleteDeferred();
    EXPECT_FALSE(d);

    // Skipping past the end closes it too.
    d = v._create_progress_dialog("t", "x");
    // Values past the end, such as 150, close the dialog just as 100 does.
    v._update_progress_dialog(d, 150);
    EXPECT_FALSE(d && d->isVisible());
}

// The user closes the dialog (close button or Escape) while an update lets
// events in: the update and those after it leave the gone dialog alone.
TEST_F(ViewLifecycle, ProgressDialogSurvivesTheUserClosingItDuringAnUpdate) {
    // Freed memory is scribbled over meanwhile, so that touching the deleted
    // dialog fails here every time instead of now and then.
    struct ScribbleFreedMemory {
        // glibc's M_PERTURB fills freed memory with the given byte, and the destructor turns it
        // off again for the tests that follow.
        ScribbleFreedMemory() { mallopt(M_PERTURB, 0xa5); }
        ~ScribbleFreedMemory() { mallopt(M_PERTURB, 0); }
    } scribble;
    Lamivor v(&host);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "close button");
        QPointer<QProgressDialog> d = v._create_progress_dialog("AI Layer Segmentation", "Loading AI model...");
        ASSERT_TRUE(d);
        // Both ways of closing are queued, so they take effect only while the update lets events
        // through.
        if (escape)
            QCoreApplication::postEvent(d, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        else
            QMetaObject::invokeMethod(d, &QWidget::close, Qt::QueuedConnection);
        v._update_progress_dialog(d, 40, QString(" Runing segmentation..."));
        // The first update processes the queued close, so the dialog is gone or hidden by the time
        // it returns.
        EXPECT_FALSE(d && d->isVisible());
        v._update_progress_dialog(d, 90, QString(" Generating layer boundaries..."));
        // The later updates meet a dialog that is already closed and must leave it alone rather
        // than reopen or touch it.
        v._update_progress_dialog(d, 100, QString(" Runing segmentation..."));
        deleteDeferred();
        EXPECT_TRUE(d.isNull());
    }
}

TEST_F(ViewLifecycle, ProgressDialogCancelsAndClosesOnEveryExitPath) {
    Lamivor v(&host);
    int cancelled = 0;
    // Emitting canceled by hand stands in for the user pressing cancel; the callback must run
    // once.
    QPointer<QProgressDialog> withCallback = v._create_progress_dialog("t", "x", true, [&] { ++cancelled; });
    emit withCallback->canceled();
    EXPECT_EQ(cancelled, 1);
    // Without a callback the dialog is closed, and so deleted: Qt's own answer
    // to `canceled` would only hide it.
    QPointer<QProgressDialog> withoutCallback = v._create_progress_dialog("t", "x", true);
    emit withoutCallback->canceled();
    deleteDeferred();
    EXPECT_TRUE(withoutCallback.isNull()) << "a cancelled dialog without a callback was not closed";
    // A dialog created as not cancelable ignores canceled, so the counter stays at 1.
    QPointer<QProgressDialog> notCancelable = v._create_progress_dialog("t", "x", false, [&] { ++cancelled; });
    emit notCancelable->canceled();
    EXPECT_EQ(cancelled, 1) << "a dialog that cannot be cancelled called its callback";

    // A step that fails half-way still closes its dialog.
    QPointer<QProgressDialog> failing;
    try {
        // ProgressCloser closes its dialog when it goes out of scope, so the exception thrown
        // below still ends with the dialog closed.
        Lamivor::ProgressCloser closer{v._create_progress_dialog("AI Layer Segmentation", "Loading AI model...")};
        failing = closer.dialog;
        v._update_progress_dialog(failing, 40);
        throw std::runtime_error("session could not be made");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(failing && failing->isVisible());
    // The two dialogs that are still open are closed, so that none outlives the test.
    for (auto& d : {withCallback, notCancelable})
        if (d) d->close();
}
