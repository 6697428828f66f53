// A real drag on a (virtual) display: the mouse, moved by xdotool, takes a
// variable from the host window's list and drops it on the tool window.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "HostWindow.h"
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

    // Shows both windows once the workspace holds what the test needs.
    void open() {
        host = std::make_unique<quilmo::HostWindow>(context.get());
        host->setGeometry(10, 10, 300, 400);
        host->show();
        tool = std::make_unique<Fundavo>(host.get(), context.get());
        useFakeView(*tool, views);
        tool->setGeometry(400, 10, 900, 700);
        tool->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tool.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool->Lamivor != nullptr; }, 5000));
        list = host->findChild<quilmo::WorkspaceList*>("workspaceList");
        ASSERT_TRUE(list);
    }

    // Drags row `row` of the host's list onto the tool's view with the mouse
    // and waits until `done` holds; false when it never does.
    bool dragRow(int row, const std::function<bool()>& done) {
        const QPoint from = list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center());
        QWidget* area = tool->Lamivor->viewWidget();
        const QPoint to = area->mapToGlobal(area->rect().center());
        QProcess pointer;
        pointer.start(xdotool, pointerPath(from, to));
        if (!pointer.waitForStarted(5000)) return false;
        const bool reached = QTest::qWaitFor(done, 20000);
        pointer.waitForFinished(10000);
        if (!reached) ADD_FAILURE() << "xdotool: " << pointer.readAllStandardError().toStdString()
                                    << "; status: " << tool->ui->statusbar->currentMessage().toStdString();
        return reached;
    }

    QString xdotool;
    quilmo::ui::ScopedScriptedInteraction dialogs;
    std::unique_ptr<quilmo::AppContext> context;
    quilmo::WorkspaceManager* workspace = nullptr;
    std::shared_ptr<ViewLog> views = std::make_shared<ViewLog>();
    // The tool goes before the host it was opened beside.
    std::unique_ptr<quilmo::HostWindow> host;
    std::unique_ptr<Fundavo> tool;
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
