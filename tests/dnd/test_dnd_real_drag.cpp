// A real drag on a (virtual) display: the mouse, moved by xdotool, takes a
// variable from the host window's list and drops it on the tool window.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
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

}  // namespace

TEST(RealDrag, AVariableDraggedFromTheHostListLoadsInTheToolWindow) {
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is installed by scripts/install-deps";
    quilmo::ui::ScopedScriptedInteraction dialogs;
    // The tool asks what the array holds; the answer is OCT.
    dialogs.script.dialogAnswers.push_back([](QDialog* d) {
        for (auto* b : d->findChildren<QAbstractButton*>())
            if (b->text() == "OCT") b->click();
        return d->result();
    });

    std::unique_ptr<quilmo::AppContext> context(quilmo::AppContext::create_default());
    quilmo::Array volume = quilmo::Array::from_shape({4, 32, 16});
    for (std::size_t i = 0; i < volume.size(); ++i) volume.data()[i] = static_cast<float>(i % 97);
    context->get_component_as<quilmo::WorkspaceManager>("workspace_manager")
        ->set_variable("scan", quilmo::Value(quilmo::make_array(std::move(volume))));

    quilmo::HostWindow host(context.get());
    host.setGeometry(10, 10, 300, 400);
    host.show();
    auto views = std::make_shared<ViewLog>();
    Fundavo tool(&host, context.get());
    useFakeView(tool, views);
    tool.setGeometry(400, 10, 900, 700);
    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.Lamivor != nullptr; }, 5000));

    auto* list = host.findChild<quilmo::WorkspaceList*>("workspaceList");
    ASSERT_TRUE(list && list->count() == 1);
    const QPoint from = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());
    QWidget* area = tool.Lamivor->viewWidget();
    const QPoint to = area->mapToGlobal(area->rect().center());

    QProcess pointer;
    pointer.start(xdotool, pointerPath(from, to));
    ASSERT_TRUE(pointer.waitForStarted(5000));
    const bool loaded = QTest::qWaitFor([&] { return tool.oct_data_raw != nullptr; }, 20000);
    pointer.waitForFinished(10000);
    ASSERT_TRUE(loaded) << "xdotool: " << pointer.readAllStandardError().toStdString();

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
