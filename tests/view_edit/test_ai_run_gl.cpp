// The AI segmentation of the 64-frame demo in the real tool window, as a user
// meets it: the windows keep serving events while the model runs, and closing
// the progress dialog, the tool and the host mid-run loses nothing and ends
// the process cleanly, and a run's curves are on screen by the time it says it
// is done. Runs on a virtual display, with the shipped full model.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <QPainter>

#include "HostSession.h"
#include "Lamivor.h"
#include "ScreenPixels.h"
#include "WaitFor.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/PlotCurveItem.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Hestrel.h"

namespace {

using quilmo_test::wait_for;

// A host session on the default demo (64 x 496 x 512) with its boundaries loaded.
class DemoRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ::setenv("QUILMO_EXT_MODEL_CACHE_DIR", qPrintable(dir_.filePath("cache")), 1);
        quilmo::HostOptions options;
        options.package_dir = QUILMO_TEST_PACKAGE_DIR;
        options.host_modules_dir = QUILMO_TEST_LIB_DIR;
        options.demo = true;
        session_ = std::make_unique<quilmo::HostSession>(options);
        tool_ = session_->tool();
        ASSERT_TRUE(tool_);
        tool_->resize(1500, 950);
        ASSERT_TRUE(wait_for([&] { return (view_ = tool_->findChild<Lamivor*>()) != nullptr; })) << "the view's tab";
        ASSERT_TRUE(wait_for([&] { return mw().gCurve_data && xt::any(mw().gCurve_data->curves.at("ILM") > 0.0); }))
            << "the demo boundaries were not loaded";
        truth_ = mw().gCurve_data;
        ui_.script.questionAnswers = {QMessageBox::Yes};
    }
    void TearDown() override { session_.reset(); }

    LamivorHost& mw() const { return *view_->parentWindow; }
    QString status() const { return mw().hostForm().statusbar->currentMessage(); }
    QProgressDialog* dialog() const {
        if (!view_) return nullptr;
        for (auto* d : view_->findChildren<QProgressDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    // The record under the display's key is the demo's own or a whole new one.
    void expectUnchangedOrFullyReplaced() const {
        const quilmo::CurveDataPtr now = mw().gCurve_data;
        ASSERT_TRUE(now);
        EXPECT_EQ(mw().curve_data_dict->records.at("None_012"), now);
        if (now == truth_) return;
        ASSERT_EQ(now->curves.size(), 14u);
        for (const auto& [key, curve] : now->curves) {
            EXPECT_EQ(curve.shape()[0], 64u) << key;
            EXPECT_EQ(curve.shape()[1], 512u) << key;
        }
    }

    QTemporaryDir dir_;
    quilmo::ui::ScopedScriptedInteraction ui_;
    std::unique_ptr<quilmo::HostSession> session_;
    QPointer<QWidget> tool_;
    QPointer<Lamivor> view_;
    quilmo::CurveDataPtr truth_;
};

}  // namespace

// While the model runs, a timer on the user-interface thread keeps firing and
// the tool window repaints when asked to (its status bar, which draws fast:
// the point is that the window answers, not how long its plots take); the
// result is stored at the end.
TEST_F(DemoRun, TheWindowKeepsServingEventsDuringTheRun) {
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    int paints = 0;
    struct PaintCounter : QObject {
        int* paints;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*paints;
            return false;
        }
    } counter;
    counter.paints = &paints;
    QStatusBar* statusbar = mw().hostForm().statusbar;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ticks.push_back(clock.elapsed());
        if (ticks.size() % 5 == 0) statusbar->update();
    });
    // The run ends where its result is stored and its curves begin to be
    // drawn; the redraw of everything that follows is no part of it.
    std::optional<qint64> done_at;
    plotkit::PlotCurveItem* first_curve = view_->bframe_plot_a->curveItem(0);
    ASSERT_TRUE(first_curve);
    QObject::connect(first_curve, &plotkit::PlotCurveItem::boundsChanged, [&] {
        if (mw().gCurve_data != truth_ && !done_at) done_at = clock.elapsed();
    });
    wait_for([] { return false; }, 1000);  // the window's own start-up drawing is done
    statusbar->installEventFilter(&counter);
    clock.start();
    timer.start();
    view_->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(wait_for([&] { return done_at.has_value(); }, 600000)) << status().toStdString();
    timer.stop();
    ASSERT_TRUE(wait_for([&] { return status() == "Segmentation Done"; })) << status().toStdString();
    statusbar->removeEventFilter(&counter);

    std::vector<qint64> gaps;
    qint64 last = 0;
    for (const qint64 t : ticks) {
        if (t > *done_at) break;
        gaps.push_back(t - last);
        last = t;
    }
    gaps.push_back(*done_at - last);
    std::sort(gaps.begin(), gaps.end());
    const qint64 longest = gaps.back(), p99 = gaps[gaps.size() * 99 / 100];
    std::printf("run of %lld ms: %zu timer ticks, longest gap %lld ms, 99%% within %lld ms, %d repaints\n",
                static_cast<long long>(*done_at), gaps.size() - 1, static_cast<long long>(longest),
                static_cast<long long>(p99), paints);
    // Every 200 ms at the least; on a machine shared with other work a rare
    // longer wait for the processor is allowed, but no hold of a second.
    EXPECT_LT(p99, 200) << "the user-interface thread was held for " << p99 << " ms (99% of the waits)";
    EXPECT_LT(longest, 1000) << "the user-interface thread was held for " << longest << " ms";
    EXPECT_GE(paints, static_cast<int>(*done_at / 200)) << "the tool window did not repaint while the model ran";
    EXPECT_NE(mw().gCurve_data, truth_);
    expectUnchangedOrFullyReplaced();
}

// After a run given up, the next run's curves are on the screen of both
// B-frame panes by the time it says "Segmentation Done" (the redraw of
// everything, 3-D surfaces included, comes before it, not after).
TEST_F(DemoRun, TheNewCurvesAreOnScreenWhenTheRunSaysItIsDone) {
    // Curves well away from those the model finds, on screen before the runs.
    for (auto& [key, curve] : mw().gCurve_data->curves) curve += 40.0;
    view_->_refreshGUI(UpdateUIItems::All(), false);
    wait_for([] { return false; }, 500);
    const std::vector<QWidget*> panes = {view_->imgView_bframe_a->viewport(), view_->imgView_bframe_b->viewport()};
    std::vector<QImage> before, at_done;
    for (QWidget* pane : panes) before.push_back(quilmo_test::on_screen(pane));

    // Where the progress dialog stood: what it covered is left out of the comparison.
    QRect dialog_area;
    QTimer watcher;
    watcher.setInterval(5);
    bool cancel = true;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QProgressDialog* d = dialog();
        if (!d) return;
        dialog_area = dialog_area.united(d->frameGeometry());
        if (cancel && d->value() >= 40) {
            cancel = false;
            d->windowHandle()->close();
        }
    });
    QObject::connect(mw().hostForm().statusbar, &QStatusBar::messageChanged, [&](const QString& m) {
        if (m != "Segmentation Done" || !at_done.empty()) return;
        for (QWidget* pane : panes) at_done.push_back(quilmo_test::on_screen(pane));
    });
    ui_.script.questionAnswers = {QMessageBox::Yes, QMessageBox::Yes};
    watcher.start();
    view_->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(wait_for([&] { return !cancel && !view_->isAISegRunning(); }, 600000)) << "the first run never ran";
    ASSERT_EQ(status(), "AI segmentation cancelled");
    view_->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(wait_for([&] { return !at_done.empty(); }, 600000)) << status().toStdString();
    watcher.stop();
    wait_for([] { return false; }, 1000);

    for (std::size_t i = 0; i < panes.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "left pane" : "right pane");
        QImage settled = quilmo_test::on_screen(panes[i]);
        const QRect covered(panes[i]->mapFromGlobal(dialog_area.topLeft()), dialog_area.size());
        for (QImage* picture : {&before[i], &at_done[i], &settled}) QPainter(picture).fillRect(covered, Qt::black);
        EXPECT_GT(quilmo_test::changed_share(before[i], settled), 0.01) << "the run's curves look like the old ones";
        EXPECT_LT(quilmo_test::changed_share(at_done[i], settled), 0.002)
            << "the old curves were still on screen when the run said it was done";
    }
    EXPECT_NE(mw().gCurve_data, truth_);
}

// The dialog closed mid-run (through its window, as the close button does),
// then the tool and the host: the run is given up, nothing is lost, and the
// session ends without a crash.
TEST_F(DemoRun, ClosingTheDialogThenTheToolAndTheHostMidRun) {
    // Once the model runs, the dialog is closed from within the event loop,
    // wherever the run lets events in.
    QTimer watcher;
    watcher.setInterval(5);
    bool closed = false;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QProgressDialog* d = dialog();
        if (closed || !d || d->value() < 40) return;
        closed = true;
        d->windowHandle()->close();
    });
    watcher.start();
    view_->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(wait_for([&] { return closed; }, 600000)) << "the model never ran";
    ASSERT_TRUE(wait_for([&] { return !dialog() && status() != "Runing..."; }, 600000));
    watcher.stop();
    EXPECT_EQ(dialog(), nullptr);
    expectUnchangedOrFullyReplaced();

    tool_->close();
    session_->window().close();
    wait_for([&] { return tool_.isNull(); }, 60000);
    EXPECT_TRUE(tool_.isNull()) << "the tool window was not deleted when it closed";
    session_.reset();
}

// The tool and the host closed while the model runs: the process waits for
// the batch in progress and ends cleanly; the record was left as it was.
TEST_F(DemoRun, ClosingTheToolAndTheHostMidRun) {
    view_->controlPanel->pushButton_ai_seg->click();
    ASSERT_TRUE(wait_for([&] { return dialog() && dialog()->value() >= 40; }, 600000)) << "the model never ran";
    const quilmo::CurveDataPtr before = mw().gCurve_data;
    tool_->close();
    EXPECT_EQ(before, truth_);
    session_->window().close();
    wait_for([&] { return tool_.isNull(); }, 60000);
    session_.reset();
}
