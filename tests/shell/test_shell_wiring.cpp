// Which control drives which slot, with which argument.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

#include "quilmo/Logging.h"
#include "shell_fixture.h"
#include "ui_Quenfor.h"

namespace {

// A window whose slots only write down that they were reached.
class RecordingWindow : public Fundavo {
public:
    // Names of the slots reached, in the order reached; each test clears it before the action it
    // checks, so only that action's calls remain.
    std::vector<std::string> calls;
    void rec(std::string s) { calls.push_back(std::move(s)); }

    void onTransform_changed() override { rec("onTransform_changed"); }
    // The signal's text is appended in parentheses, so a row can check the argument as well as the
    // slot, as in "onPermute_changed(1,2,0)".
    void onPermute_changed(const QString& s) override { rec("onPermute_changed(" + s.toStdString() + ")"); }
    void onFlip_changed(const QString& s) override { rec("onFlip_changed(" + s.toStdString() + ")"); }
    void onROIChanged() override { rec("onROIChanged"); }
    void onAutoROI() override { rec("onAutoROI"); }
    void on_changedOCTAVisibility() override { rec("on_changedOCTAVisibility"); }
    void updateResolutionDlg() override { rec("updateResolutionDlg"); }
    void onFrameIdx_changed() override { rec("onFrameIdx_changed"); }
    // Returns a default-constructed result; the tests only look at the recorded name.
    LoadResult loadData() override {
        rec("loadData");
        return {};
    }
    void _update_datasource_dropdown() override { rec("_update_datasource_dropdown"); }
    void _on_OCTData_changed() override { rec("_on_OCTData_changed"); }
    void _on_OCTAData_changed() override { rec("_on_OCTAData_changed"); }
    void _on_SegData_changed() override { rec("_on_SegData_changed"); }
    void on_octNameChanged() override { rec("on_octNameChanged"); }
    void on_octaNameChanged() override { rec("on_octaNameChanged"); }
    void on_segNameChanged() override { rec("on_segNameChanged"); }
    void on_transferData(const QString& k) override { rec("on_transferData(" + k.toStdString() + ")"); }
    void on_openFileDialog(const QString& k) override { rec("on_openFileDialog(" + k.toStdString() + ")"); }
    void _on_OCTFile_changed() override { rec("_on_OCTFile_changed"); }
    void _on_Load_Settings() override { rec("_on_Load_Settings"); }
    void on_OCTFile_dropEvent(QDropEvent*) override { rec("on_OCTFile_dropEvent"); }
    // Accepting the entry is what lets the leave and drop events that sendDrags sends next reach
    // the two overrides below.
    void on_OCTFile_dragEnterEvent(QDragEnterEvent* e) override {
        rec("on_OCTFile_dragEnterEvent");
        e->acceptProposedAction();
    }
    void on_OCTFile_dragLeaveEvent(QDragLeaveEvent*) override { rec("on_OCTFile_dragLeaveEvent"); }
    void on_OCTAFile_dropEvent(QDropEvent*) override { rec("on_OCTAFile_dropEvent"); }
    void on_OCTAFile_dragEnterEvent(QDragEnterEvent* e) override {
        rec("on_OCTAFile_dragEnterEvent");
        e->acceptProposedAction();
    }
    void on_OCTAFile_dragLeaveEvent(QDragLeaveEvent*) override { rec("on_OCTAFile_dragLeaveEvent"); }
    void on_SegFile_dropEvent(QDropEvent*) override { rec("on_SegFile_dropEvent"); }
    void on_SegFile_dragEnterEvent(QDragEnterEvent* e) override {
        rec("on_SegFile_dragEnterEvent");
        e->acceptProposedAction();
    }
    void on_SegFile_dragLeaveEvent(QDragLeaveEvent*) override { rec("on_SegFile_dragLeaveEvent"); }
    void on_loadData_dragEnterEvent(QDragEnterEvent* e) override {
        rec("on_loadData_dragEnterEvent");
        e->acceptProposedAction();
    }
    void on_loadData_dragLeaveEvent(QDragLeaveEvent*) override { rec("on_loadData_dragLeaveEvent"); }
    void on_loadData_dropEvent(QDropEvent*) override { rec("on_loadData_dropEvent"); }
};

// Qt hands a leave or a drop only to a widget that accepted the drag's entry.
void sendDrags(QWidget* target) {
    // The mime data lives on this frame until the drop is sent, so every event that points at it
    // stays valid while it is delivered.
    QMimeData mime;
    mime.setText("/data/scan.foct");
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    // The same enter event is sent again after the leave, so the drop has an accepted entry; each
    // drag row therefore expects enter, leave, enter, drop in that order.
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

}  // namespace

// Drives each control once and checks the exact list of slots it reached; a missing, extra or
// reordered call fails the row.
TEST(ShellWiring, EveryRowReachesItsSlotWithItsArgument) {
    RecordingWindow w;
    auto log = std::make_shared<ViewLog>();
    // The recording log is the one the construction test reads as log->built.
    useFakeView(w, log);
    // Runs queued startup work before any row acts, so none of it runs inside a row and lands in
    // that row's record.
    turnEventLoop();
    Ui_Fundavo& ui = *w.ui;
    // Raises the frame box's upper bound so the value 4 set by row 16 lies inside the allowed
    // range.
    ui.spinBox_frameIdx->setMaximum(10);
    // Gives each data combo box an entry that rows 19 to 21 move to with setCurrentIndex(1).
    ui.comboBox_OCT->addItem("oct_var");
    ui.comboBox_OCTA->addItem("octa_var");
    ui.comboBox_Seg->addItem("seg_var");

    // row is only a label for failure messages, so gaps in the numbering are allowed; expected is
    // compared as a whole vector.
    struct Row {
        int row;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    // Expected lists are exact sequences: the permute and flip rows reach onTransform_changed
    // first and then their own slot with the chosen text.
    const std::vector<Row> rows = {
        {1, [&] { ui.pushButton_update_resolution->click(); }, {"updateResolutionDlg"}},
        {3, [&] { ui.comboBox_flatten->setCurrentIndex(1); }, {"onTransform_changed"}},
        {4, [&] { ui.comboBox_permute->setCurrentText("1,2,0"); }, {"onTransform_changed", "onPermute_changed(1,2,0)"}},
        {5, [&] { ui.comboBox_flip->setCurrentText("Up-Down"); }, {"onTransform_changed", "onFlip_changed(Up-Down)"}},
        {6, [&] { ui.spinBox_roi_bot->setValue(5); }, {"onROIChanged"}},
        {7, [&] { ui.spinBox_roi_top->setValue(3); }, {"onROIChanged"}},
        {8, [&] { ui.pushButton_auto_roi->click(); }, {"onAutoROI"}},
        {9, [&] { ui.pushButton_transfer_oct->click(); }, {"on_transferData(OCT)"}},
        {10, [&] { ui.pushButton_transfer_octa->click(); }, {"on_transferData(OCTA)"}},
        {11, [&] { ui.pushButton_transfer_seg->click(); }, {"on_transferData(Seg)"}},
        {12, [&] { ui.lineEdit_transfer_oct_name->setText("a"); }, {"on_octNameChanged"}},
        {13, [&] { ui.lineEdit_transfer_octa_name->setText("b"); }, {"on_octaNameChanged"}},
        {14, [&] { ui.lineEdit_transfer_seg_name->setText("c"); }, {"on_segNameChanged"}},
        {15, [&] { ui.pushButton_load_settings->click(); }, {"_on_Load_Settings"}},
        {16, [&] { ui.spinBox_frameIdx->setValue(4); }, {"onFrameIdx_changed"}},
        {18, [&] { ui.pushButton_refreshDatalist->click(); }, {"_update_datasource_dropdown"}},
        {19, [&] { ui.comboBox_OCT->setCurrentIndex(1); }, {"_on_OCTData_changed"}},
        {20, [&] { ui.comboBox_OCTA->setCurrentIndex(1); }, {"_on_OCTAData_changed"}},
        {21, [&] { ui.comboBox_Seg->setCurrentIndex(1); }, {"_on_SegData_changed"}},
        {22, [&] { ui.lineEdit_OCTFilename->setText("/x.foct"); }, {"_on_OCTFile_changed"}},
        {23, [&] { sendDrags(ui.lineEdit_OCTFilename); },
         {"on_OCTFile_dragEnterEvent", "on_OCTFile_dragLeaveEvent", "on_OCTFile_dragEnterEvent", "on_OCTFile_dropEvent"}},
        {24, [&] { sendDrags(ui.lineEdit_OCTAFilename); },
         {"on_OCTAFile_dragEnterEvent", "on_OCTAFile_dragLeaveEvent", "on_OCTAFile_dragEnterEvent", "on_OCTAFile_dropEvent"}},
        {25, [&] { sendDrags(ui.lineEdit_SegFilename); },
         {"on_SegFile_dragEnterEvent", "on_SegFile_dragLeaveEvent", "on_SegFile_dragEnterEvent", "on_SegFile_dropEvent"}},
        {26, [&] { ui.pushButton_openOCT->click(); }, {"on_openFileDialog(OCT)"}},
        {27, [&] { ui.pushButton_openOCTA->click(); }, {"on_openFileDialog(OCTA)"}},
        {28, [&] { ui.pushButton_openSeg->click(); }, {"on_openFileDialog(Seg)"}},
        {29, [&] { ui.pushButton_loadData->click(); }, {"loadData"}},
        {30, [&] { sendDrags(ui.pushButton_loadData); },
         {"on_loadData_dragEnterEvent", "on_loadData_dragLeaveEvent", "on_loadData_dragEnterEvent", "on_loadData_dropEvent"}},
        {33, [&] { ui.checkBox_OCTA->setChecked(false); }, {"on_changedOCTAVisibility"}},
    };
    // Clearing before every action keeps rows apart, so a call from one row never counts for the
    // next.
    for (const auto& r : rows) {
        w.calls.clear();
        r.act();
        EXPECT_EQ(w.calls, r.expected) << "row " << r.row;
    }
    // A dropped text reaches the replacement handler, not the field's own insertion.
    EXPECT_EQ(ui.lineEdit_OCTAFilename->text(), "");
}

// Wheel and arrow keys on the flatten choice, and arrow, page and digit keys on the frame box,
// must leave both values as set and reach no slot.
TEST(ShellWiring, WheelAndKeysOnTheFlattenChoiceAndFrameBoxChangeNothing) {
    RecordingWindow w;
    // No fake view and no loop turn here; only the form's widgets are exercised.
    Ui_Fundavo& ui = *w.ui;
    ui.spinBox_frameIdx->setMaximum(10);
    // Setting the starting values may reach slots; the record is cleared right after so those
    // calls do not count.
    ui.spinBox_frameIdx->setValue(5);
    ui.comboBox_flatten->setCurrentIndex(1);
    w.calls.clear();

    // An angle delta of -120 is one wheel notch downward, which would step a combo box that
    // accepted wheel input.
    QWheelEvent wheel(QPointF(3, 3), QPointF(3, 3), QPoint(0, -120), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(ui.comboBox_flatten, &wheel);
    for (int key : {Qt::Key_Down, Qt::Key_Up}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(ui.comboBox_flatten, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(ui.comboBox_flatten, &release);
    }
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_7}) {
        // Only Key_7 carries text, "7", so a box that took typed input would show a new value; the
        // other keys carry none.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_7 ? "7" : "");
        QCoreApplication::sendEvent(ui.spinBox_frameIdx, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(ui.spinBox_frameIdx, &release);
    }
    // Index 1 and value 5 are the values set before the events, so any step by wheel or key would
    // change them.
    EXPECT_EQ(ui.comboBox_flatten->currentIndex(), 1);
    EXPECT_EQ(ui.spinBox_frameIdx->value(), 5);
    EXPECT_TRUE(w.calls.empty());
}

// Checks the window before and after the first loop turn, which is when the view gets built.
TEST(ShellConstruction, WindowAfterConstructionAndFirstTurn) {
    auto log = std::make_shared<ViewLog>();
    RecordingWindow w;
    useFakeView(w, log);
    // Right after construction no view exists yet and the tab index is still 0.
    EXPECT_EQ(w.Lamivor, nullptr);
    EXPECT_EQ(w.current_tab_index, 0);
    Ui_Fundavo& ui = *w.ui;
    EXPECT_EQ(ui.statusbar->styleSheet(), "background-color: #16825d;color: #ffffff;font-size: 9pt;");
    ASSERT_EQ(ui.tabWidget_dataSource->count(), 2);
    EXPECT_EQ(ui.tabWidget_dataSource->tabText(0), "File");
    EXPECT_EQ(ui.tabWidget_dataSource->tabText(1), "Save to WS");
    // The three labels and the flatten, flip and permute choices all start hidden; a failure names
    // the widget.
    for (QWidget* hidden : std::initializer_list<QWidget*>{ui.label_25, ui.label_26, ui.label_27, ui.comboBox_flatten,
                                                           ui.comboBox_flip, ui.comboBox_permute})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    // The three status labels exist, sit inside the status bar and start with empty text.
    for (QLabel* l : {w.status_mouse_pos, w.status_pixel_value_pos, w.status_data_shape}) {
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE(ui.statusbar->isAncestorOf(l));
        EXPECT_TRUE(l->text().isEmpty());
    }
    // The host form hands out the same widget pointers the generated form holds, not copies.
    const LamivorHostForm form = w.hostForm();
    EXPECT_EQ(form.spinBox_frameIdx, ui.spinBox_frameIdx);
    EXPECT_EQ(form.spinBox_roi_top, ui.spinBox_roi_top);
    EXPECT_EQ(form.spinBox_roi_bot, ui.spinBox_roi_bot);
    EXPECT_EQ(form.comboBox_flatten, ui.comboBox_flatten);
    EXPECT_EQ(form.comboBox_permute, ui.comboBox_permute);
    EXPECT_EQ(form.comboBox_flip, ui.comboBox_flip);
    EXPECT_EQ(form.checkBox_OCTA, ui.checkBox_OCTA);
    EXPECT_EQ(form.statusbar, ui.statusbar);
    EXPECT_EQ(w.hostWidget(), &w);
    EXPECT_EQ(ui.centralwidget->contextMenuPolicy(), Qt::PreventContextMenu);
    EXPECT_TRUE(w.acceptDrops());
    EXPECT_TRUE(ui.centralwidget->acceptDrops());

    // The first turn builds the view once, moves the tab index to 1, puts the view's panel as the
    // only page of the stacked widget and places the view after the side panel.
    turnEventLoop();
    ASSERT_NE(w.Lamivor, nullptr);
    EXPECT_EQ(log->built, 1);
    EXPECT_EQ(w.current_tab_index, 1);
    EXPECT_EQ(ui.stackedWidget->count(), 1);
    EXPECT_EQ(ui.stackedWidget->currentIndex(), 0);
    EXPECT_EQ(ui.stackedWidget->widget(0), w.Lamivor->LayerSegCtrlPanelWidget);
    ASSERT_EQ(ui.horizontalLayout_15->count(), 2);
    EXPECT_EQ(ui.horizontalLayout_15->itemAt(0)->widget(), ui.widget_side_panel);
    EXPECT_EQ(ui.horizontalLayout_15->itemAt(1)->widget(), w.Lamivor->viewWidget());
    // A second turn builds nothing more, so the built count stays at 1.
    turnEventLoop();
    EXPECT_EQ(log->built, 1) << "the chain ends after its only tab";
}

// A view factory that throws leaves no view, logs a warning and keeps the window usable.
TEST(ShellConstruction, AFailingViewLeavesTheWindowWithoutAView) {
    quilmo::LogCapture capture;
    Fundavo w;
    int attempts = 0;
    // The factory throws on every call; attempts counts how often it was tried.
    w.viewFactory = [&](LamivorHost*, quilmo::AppContext*, const QString&) -> LayerSegView* {
        ++attempts;
        throw std::runtime_error("no view today");
    };
    // Turning the loop with an argument of 5 still gives one attempt, so a failed build is not
    // retried on later turns.
    turnEventLoop(5);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(w.Lamivor, nullptr);
    EXPECT_EQ(w.current_tab_index, 0);
    // The failure is reported as a warning under the window's logging category.
    EXPECT_FALSE(capture.records("quilmo_ext_retinal_layer_segmentation.Fundavo", QtWarningMsg).empty());
    // The window stays usable.
    w.onTabChanged(true);
    // With no view present these calls must still return, and cleanup must still run.
    w._refreshFrameViews(false);
    w.cleanup();
}
