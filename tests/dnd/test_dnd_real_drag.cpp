// A real drag on a (virtual) display: the mouse, moved by xdotool, takes a
// variable from the host window's list, or files from another program's
// window, and drops it on the tool window.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "HostWindow.h"
#include "WaitFor.h"
#include "data_fixture.h"
#include "quilmo/AppContext.h"
#include "quilmo/ui/Interaction.h"
#include "shell_fixture.h"
#include "ui_Quenfor.h"

namespace {

QStringList pointerPath(QPoint from, QPoint to) {
    auto at = [](QPoint p) { return QStringList{"mousemove", QString::number(p.x()), QString::number(p.y())}; };
    QStringList args = at(from);
    args << "sleep" << "0.3" << "mousedown" << "1" << "sleep" << "0.2";
    // Past the drag distance in small steps, then across to the target.
    for (int step = 1; step <= 4; ++step) args << at(from + QPoint(6 * step, 0)) << "sleep" << "0.1";
    for (int step = 1; step <= 5; ++step) args << at(from + (to - from) * step / 5) << "sleep" << "0.15";
    args << at(to + QPoint(2, 2)) << "sleep" << "0.3" << "mouseup" << "1";
    return args;
}

// The tests that end with the host closing or quitting run in a child
// process of this executable, as the host program would: the child's exit
// status is what the user sees, and a quit there ends no event loop of the
// tests that follow.
bool inChild() { return qEnvironmentVariableIsSet("QUILMO_TEST_REAL_DRAG_CHILD"); }

void runInChild() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILMO_TEST_REAL_DRAG_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForStarted(10000));
    if (!child.waitForFinished(120000)) child.kill();
    child.waitForFinished(5000);
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
}

quilmo::Value volumeOf(std::size_t frames, std::size_t rows, std::size_t columns) {
    quilmo::Array volume = quilmo::Array::from_shape({frames, rows, columns});
    for (std::size_t i = 0; i < volume.size(); ++i) volume.data()[i] = static_cast<float>(i % 97);
    return quilmo::Value(quilmo::make_array(std::move(volume)));
}

// The host window with its workspace list beside a tool window with a fake
// view; the kind question is answered "OCT" and any other question "Yes".
class RealDrag : public ::testing::Test {
protected:
    void SetUp() override {
        xdotool = QStandardPaths::findExecutable("xdotool");
        ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is installed by scripts/install-deps";
        dialogs.script.dialogAnswers.push_back([](QDialog* d) {
            for (auto* b : d->findChildren<QAbstractButton*>())
                if (b->text() == "OCT") b->click();
            return d->result();
        });
        dialogs.script.questionAnswers = {QMessageBox::Yes};
        context.reset(quilmo::AppContext::create_default());
        workspace = context->get_component_as<quilmo::WorkspaceManager>("workspace_manager");
    }

    void TearDown() override {
        delete tool.data();
        host.reset();
        deleteDeferred();
    }

    // Shows both windows once the workspace holds what the test needs; the
    // host opens the tool window as it does its tools (it goes once closed).
    void open() {
        host = std::make_unique<quilmo::HostWindow>(context.get());
        host->setGeometry(10, 10, 300, 400);
        host->show();
        tool = new Fundavo(host.get(), context.get());
        useFakeView(*tool, views);
        tool->resize(900, 700);
        host->open_tool_window(tool);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // The host shows the tool once it is on screen itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool->isVisible(); }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tool.data()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool->Lamivor != nullptr; }, 5000));
        list = host->findChild<quilmo::WorkspaceList*>("workspaceList");
        ASSERT_TRUE(list);
    }

    // Drags row `row` of the host's list onto the tool's view with the mouse
    // and waits until `done` holds; false when it never does.
    bool dragRow(int row, const std::function<bool()>& done) {
        return dragToView(list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center()), done);
    }

    // Drags from the global point `from` onto the tool's view with the mouse
    // and waits until `done` holds; false when it never does.
    bool dragToView(QPoint from, const std::function<bool()>& done) {
        QWidget* area = tool->Lamivor->viewWidget();
        const QPoint to = area->mapToGlobal(area->rect().center());
        QProcess pointer;
        pointer.start(xdotool, pointerPath(from, to));
        if (!pointer.waitForStarted(5000)) return false;
        const bool reached = QTest::qWaitFor(done, 20000);
        pointer.waitForFinished(10000);
        if (!reached)
            ADD_FAILURE() << "xdotool: " << pointer.readAllStandardError().toStdString()
                          << "; status: " << (tool ? tool->ui->statusbar->currentMessage().toStdString() : "(closed)");
        return reached;
    }

    QString xdotool;
    quilmo::ui::ScopedScriptedInteraction dialogs;
    std::unique_ptr<quilmo::AppContext> context;
    quilmo::WorkspaceManager* workspace = nullptr;
    std::shared_ptr<ViewLog> views = std::make_shared<ViewLog>();
    // The tool goes before the host it was opened beside.
    std::unique_ptr<quilmo::HostWindow> host;
    QPointer<Fundavo> tool;
    quilmo::WorkspaceList* list = nullptr;
};

}  // namespace

TEST_F(RealDrag, AVolumeOfAnotherShapeThanThePairOnDisplayStartsANewDataSetOnYes) {
    workspace->set_variable("pair_oct", volumeOf(4, 32, 16));
    workspace->set_variable("pair_octa", volumeOf(4, 32, 16));
    workspace->set_variable("other", volumeOf(6, 40, 20));
    ASSERT_NO_FATAL_FAILURE(open());
    Fundavo& tool = *this->tool;
    tool._update_datasource_dropdown();
    tool.ui->comboBox_OCT->setCurrentText("pair_oct");
    tool.ui->comboBox_OCTA->setCurrentText("pair_octa");
    ASSERT_TRUE(tool.oct_data_raw && tool.octa_data_raw);
    const std::size_t callsBefore = views->calls.size();

    ASSERT_EQ(list->count(), 3);
    ASSERT_EQ(list->item(2)->data(quilmo::WorkspaceList::NameRole).toString(), "other");
    ASSERT_TRUE(dragRow(2, [&] { return tool.oct_data_raw && tool.oct_data_raw->shape(0) == 6; }));

    const auto questions = dialogs.script.callsOf("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, "Start New Data Set");
    // The new volume alone is on display, with an empty segmentation of its shape.
    EXPECT_FALSE(tool.octa_data_raw);
    ASSERT_TRUE(tool.oct_data);
    EXPECT_EQ(tool.oct_data->shape(), (quilmo::Array::shape_type{6, 40, 20}));
    EXPECT_EQ(tool.curve_data_dict->volume_size, (std::vector<std::size_t>{6, 40, 20}));
    EXPECT_EQ(tool.ui->lineEdit_totalFrame->text(), "6");
    EXPECT_EQ(tool.status_data_shape->text(), "Data Shape: 6x40x20");
    EXPECT_EQ(tool.ui->comboBox_OCT->currentText(), "other");
    EXPECT_EQ(tool.ui->statusbar->currentMessage(), "Loaded OCT data from 'other'");
    // The view was reset for the new data set and then asked to show it.
    std::vector<std::string> viewCalls;
    for (std::size_t i = callsBefore; i < views->calls.size(); ++i) viewCalls.push_back(views->calls[i].name);
    const auto reset = std::find(viewCalls.begin(), viewCalls.end(), "reset_state");
    EXPECT_NE(reset, viewCalls.end());
    EXPECT_NE(std::find(reset, viewCalls.end(), "onTabChanged"), viewCalls.end());
    EXPECT_FALSE(tool._drag_active);
}

TEST_F(RealDrag, AVariableDraggedFromTheHostListLoadsInTheToolWindow) {
    workspace->set_variable("scan", volumeOf(4, 32, 16));
    ASSERT_NO_FATAL_FAILURE(open());
    Fundavo& tool = *this->tool;
    ASSERT_EQ(list->count(), 1);
    // The tool asks what the array holds; the answer is OCT.
    ASSERT_TRUE(dragRow(0, [&] { return tool.oct_data_raw != nullptr; }));

    EXPECT_EQ(tool.oct_data_raw->shape(0), 4u);
    EXPECT_EQ(tool.ui->lineEdit_transfer_oct_name->text(), "scan");
    EXPECT_EQ(tool.ui->comboBox_OCT->currentText(), "scan");
    EXPECT_EQ(tool.ui->statusbar->currentMessage(), "Loaded OCT data from 'scan'");
    const auto boxes = dialogs.script.callsOf("exec");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Select Data Type");
    EXPECT_EQ(list->count(), 1);  // a copy: the variable stays in the workspace
    EXPECT_FALSE(tool._drag_active);
}

// Files dragged from another program (a file manager) onto the tool window;
// the host closes while the drop's load shows its progress. The load gives up
// and the tool window goes; as the load ran once the drop had been delivered,
// nothing of the drag is left to touch the window, and the program exits
// normally.
TEST_F(RealDrag, TheHostClosedDuringTheLoadOfFilesDroppedFromAnotherProgramEndsCleanly) {
    if (!inChild()) return runInChild();
    QTemporaryDir dir;
    const QString volume = dir.filePath("eye.foct");
    writeRawVolume(volume, 4, 32, 16);
    ASSERT_NO_FATAL_FAILURE(open());
    QProcess source;
    source.start(QUILMO_TEST_DRAG_SOURCE, {"20", "600", volume});
    ASSERT_TRUE(source.waitForStarted(5000));
    const auto sourceSaid = [&source] {
        quilmo_test::wait_for([&] { return source.canReadLine(); }, 10000);
        return QString::fromLocal8Bit(source.readLine()).trimmed();
    };
    const QStringList ready = sourceSaid().split(' ');
    ASSERT_EQ(ready.size(), 3);
    ASSERT_EQ(ready[0], "ready");

    AtProgress closing(30, [this] { host->close(); });
    ASSERT_TRUE(dragToView({ready[1].toInt(), ready[2].toInt()}, [&] { return closing.ran() && !tool; }))
        << "drag source: " << source.readAllStandardError().toStdString();
    // The source heard that the drop was taken.
    EXPECT_EQ(sourceSaid(), QString("ended %1").arg(int(Qt::CopyAction)));
    // What the window system still has to say about the drop is heard out.
    QTest::qWait(500);
    EXPECT_TRUE(dialogs.script.calls.empty());
    source.terminate();
    source.waitForFinished(5000);
}

// A workspace variable dropped on the tool window asks what it holds; the
// host quits (as its timed quit does) while that box is open. The box ends
// with the tool window, and the program exits normally.
TEST_F(RealDrag, AQuitWhileTheKindBoxOfADroppedVariableIsOpenEndsCleanly) {
    if (!inChild()) return runInChild();
    workspace->set_variable("scan", volumeOf(4, 32, 16));
    ASSERT_NO_FATAL_FAILURE(open());
    // The box itself, not a scripted answer.
    quilmo::ui::setInteraction(nullptr);
    bool quit = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (quit || !box || box->windowTitle() != "Select Data Type") return;
        quit = true;
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    watch.start(50);
    ASSERT_TRUE(dragRow(0, [&] { return quit && !tool; }));
    QTest::qWait(500);
    EXPECT_EQ(list->count(), 1);  // the workspace keeps its variable
}
