// The host closes the tool window, and so deletes it, while one of the
// window's long steps lets events run (the progress dialog is modal to the
// tool window only), or while a modal dialog of a step or slot runs its own
// event loop. The step ends there: it stores nothing half-way, asks nothing,
// shows no message, and the window goes once the step has returned.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "HostWindow.h"
#include "data_fixture.h"
#include "quilmo/WorkspaceDrag.h"

namespace dp = quilmo::utils::DataProcessing;

namespace {

class ToolClosedMidStep : public ::testing::Test {
public:  // the dialog cases below reach the fixture from their table
    quilmo::ui::ScopedScriptedInteraction dialogs;
    std::shared_ptr<ViewLog> views = std::make_shared<ViewLog>();
    QTemporaryDir dir;
    std::unique_ptr<quilmo::AppContext> context{quilmo::AppContext::create_default()};
    std::unique_ptr<quilmo::HostWindow> host;
    QPointer<Fundavo> tool;
    QString oct, octa, seg;
    bool realView = false;  // the tool's own layer segmentation view instead of the recording one

    void SetUp() override {
        openTool();
        oct = dir.filePath("eye.foct");
        octa = dir.filePath("eye.ssada");
        seg = dir.filePath("eye.json");
        writeRawVolume(oct, 2, 16, 8);
        writeRawVolume(octa, 2, 16, 8, 100);
        auto record = recordFor(2, 16, 8);
        record->curves.at("ILM")(0, 0) = 42;
        quilmo::utils::FileIO::write_curve_json_file(seg.toStdString(), *record);
    }
    // A host window and its tool window, opened as the host opens it: the tool
    // window is deleted when it closes.
    void openTool() {
        dialogs.script.calls.clear();
        host = std::make_unique<quilmo::HostWindow>(context.get());
        tool = new Fundavo(host.get(), context.get());
        if (!realView) useFakeView(*tool, views);
        host->open_tool_window(tool);
        turnEventLoop();
    }

    void TearDown() override {
        delete tool.data();
        host.reset();
        deleteDeferred();
    }

    void setPaths() {
        for (auto [field, text] : {std::pair{tool->ui->lineEdit_OCTFilename, oct},
                                   std::pair{tool->ui->lineEdit_OCTAFilename, octa},
                                   std::pair{tool->ui->lineEdit_SegFilename, seg}}) {
            const QSignalBlocker block(field);
            field->setText(text);
        }
    }

    void load() {
        setPaths();
        tool->ui->pushButton_loadData->click();
        ASSERT_TRUE(tool->oct_data_raw);
        dialogs.script.calls.clear();
    }

    void closeHost() { host->close(); }

    // After the step: the window was not deleted under it and is closed, no
    // progress dialog stays up, nothing was asked or shown; the window goes
    // once the step has returned to the event loop.
    void expectTheWindowGoesAfterTheStep(const std::string& what) {
        ASSERT_TRUE(tool) << what << ": deleted under the step";
        EXPECT_FALSE(tool->isVisible()) << what;
        for (auto* d : tool->findChildren<QProgressDialog*>()) EXPECT_FALSE(d->isVisible()) << what;
        for (const auto& call : dialogs.script.calls)
            ADD_FAILURE() << what << ": " << call.kind.toStdString() << " '" << call.caption.toStdString() << "'";
        deleteDeferred();
        EXPECT_TRUE(tool.isNull()) << what;
    }
};

struct CloseAt {
    int value;
    bool insideSetValue;
    std::string name() const {
        return (value == AtProgress::kAtShow ? std::string("opening") : std::to_string(value)) +
               (insideSetValue ? " (inside setValue)" : "");
    }
};

}  // namespace

TEST_F(ToolClosedMidStep, TheLoadGivesUpAtEveryProgressUpdate) {
    for (const CloseAt& at : {CloseAt{AtProgress::kAtShow, false}, CloseAt{30, false}, CloseAt{30, true},
                              CloseAt{60, false}, CloseAt{70, false}, CloseAt{80, false}, CloseAt{100, false},
                              CloseAt{100, true}}) {
        SCOPED_TRACE(at.name());
        if (!tool) openTool();
        setPaths();
        AtProgress closing(at.value, [this] { closeHost(); }, at.insideSetValue);
        tool->ui->pushButton_loadData->click();
        ASSERT_TRUE(closing.ran());
        ASSERT_TRUE(tool);
        // The data set is replaced whole, at the last update, or not at all.
        const bool replaced = at.value == 100;
        EXPECT_EQ(bool(tool->oct_data_raw), replaced);
        EXPECT_EQ(bool(tool->octa_data_raw), replaced);
        EXPECT_EQ(bool(tool->curve_data_dict), replaced);
        if (replaced) {
            EXPECT_EQ(tool->gCurve_data->curves.at("ILM")(0, 0), 42);
        }
        EXPECT_FALSE(tool->ui->statusbar->currentMessage().startsWith("Data Loaded"));
        expectTheWindowGoesAfterTheStep(at.name());
    }
}

TEST_F(ToolClosedMidStep, TheFlattenGivesUpAtEveryProgressUpdate) {
    for (const CloseAt& at : {CloseAt{AtProgress::kAtShow, false}, CloseAt{90, false}, CloseAt{90, true},
                              CloseAt{100, false}, CloseAt{100, true}}) {
        SCOPED_TRACE(at.name());
        if (!tool) openTool();
        load();
        const quilmo::ArrayPtr shown = tool->oct_data;
        AtProgress closing(at.value, [this] { closeHost(); }, at.insideSetValue);
        tool->ui->comboBox_flatten->setCurrentText("RPE-BM");
        ASSERT_TRUE(closing.ran());
        ASSERT_TRUE(tool);
        // The flatten results are stored together after the last update but
        // one, or not at all; the display is not switched to them.
        const bool stored = at.value == 100;
        EXPECT_EQ(tool->flatten_baseline != -1, stored);
        EXPECT_EQ(bool(tool->oct_data_flatten_raw), stored);
        EXPECT_EQ(tool->current_flatten_method, stored ? "RPE-BM" : "None");
        if (!stored) {
            for (const auto& [key, record] : tool->curve_data_dict->records)
                EXPECT_EQ(record->flatten_baseline, -1) << key;
        }
        EXPECT_EQ(tool->curve_data_dict->records.at("None_012")->flatten_baseline, tool->flatten_baseline);
        EXPECT_EQ(tool->oct_data, shown);
        EXPECT_FALSE(tool->ui->statusbar->currentMessage().startsWith("Flatten failed"));
        expectTheWindowGoesAfterTheStep(at.name());
    }
}

// Loads and flattenings run inside other actions too: the action gives up
// with its step and reports nothing.
TEST_F(ToolClosedMidStep, ActionsThatRunALoadOrAFlattenGiveUpWithIt) {
    {
        SCOPED_TRACE("files dropped on the window");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(oct), QUrl::fromLocalFile(seg)});
        AtProgress closing(60, [this] { closeHost(); });
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tool->ui->centralwidget, &enter);
        QDropEvent drop(QPointF(3, 3), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tool->ui->centralwidget, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // The load runs once the drop has been delivered.
        QCoreApplication::sendPostedEvents(tool, QEvent::MetaCall);
        ASSERT_TRUE(closing.ran());
        ASSERT_TRUE(tool);
        EXPECT_FALSE(tool->oct_data_raw);
        expectTheWindowGoesAfterTheStep("drop");
    }
    {
        SCOPED_TRACE("a workspace volume chosen while a flatten method is chosen");
        openTool();
        load();
        context->get_component_as<quilmo::WorkspaceManager>("workspace_manager")
            ->set_variable("vol", rampVolume(2, 16, 8, 7));
        tool->ui->pushButton_refreshDatalist->click();
        {
            const QSignalBlocker block(tool->ui->comboBox_flatten);
            tool->ui->comboBox_flatten->setCurrentText("RPE-BM");
        }
        AtProgress closing(90, [this] { closeHost(); });
        tool->ui->comboBox_OCT->setCurrentText("vol");
        ASSERT_TRUE(closing.ran());
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->flatten_baseline, -1);
        expectTheWindowGoesAfterTheStep("workspace choice");
    }
}

// ---- Modal dialogs

namespace {

// Runs `close` once, from inside the event loop of the modal dialog titled
// `title`, as soon as that dialog is up. A dialog still up a while after its
// window was closed is ended here, so that a fault shows as a failure rather
// than as a test that never ends.
class CloseWhileOpen : public QObject {
public:
    CloseWhileOpen(QString title, std::function<void()> close) : title_(std::move(title)), close_(std::move(close)) {
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start(20);
    }
    bool ran() const { return ran_; }
    bool stuck() const { return stuck_; }

private:
    void tick() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!ran_) {
            if (!dialog || dialog->windowTitle() != title_) return;
            ran_ = true;
            since_.start();
            close_();
        } else if (dialog && since_.elapsed() > 5000) {
            stuck_ = true;
            dialog->done(QDialog::Rejected);
        }
    }
    QString title_;
    std::function<void()> close_;
    QTimer timer_;
    QElapsedTimer since_;
    bool ran_ = false;
    bool stuck_ = false;
};

struct DialogCase {
    const char* name;
    QString title;                                    // the dialog's window title
    std::function<void(ToolClosedMidStep&)> prepare;  // with scripted answers
    std::function<void(ToolClosedMidStep&)> open;     // runs the step or slot that opens the dialog
};

void clickButton(ToolClosedMidStep& t, const char* name) {
    auto* button = t.tool->findChild<QPushButton*>(name);
    ASSERT_TRUE(button) << name;
    button->click();
}

// Drops `data` on the tool window and runs what the drop leads to.
void dropOnWindow(Fundavo& tool, const QMimeData& data) {
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tool.ui->centralwidget, &enter);
    QDropEvent drop(QPointF(3, 3), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tool.ui->centralwidget, &drop);
    QCoreApplication::sendPostedEvents(&tool, QEvent::MetaCall);
}

class ToolClosedMidDialog : public ToolClosedMidStep, public ::testing::WithParamInterface<DialogCase> {
protected:
    void SetUp() override {
        realView = true;
        ToolClosedMidStep::SetUp();
    }
};

}  // namespace

// The real dialog, not a scripted answer: only its own loop can carry out the
// window's deletion under it. The dialog ends with its window, the step or
// slot that opened it gives up there, and nothing after it touches the window.
TEST_P(ToolClosedMidDialog, TheDialogEndsAndItsStepGivesUpWithTheWindow) {
    const DialogCase& c = GetParam();
    c.prepare(*this);
    ASSERT_TRUE(tool);
    dialogs.script.calls.clear();
    quilmo::ui::setInteraction(nullptr);
    std::vector<QString> messages;
    CloseWhileOpen closing(c.title, [&] {
        closeHost();
        QObject::connect(tool->ui->statusbar, &QStatusBar::messageChanged,
                         [&](const QString& m) { messages.push_back(m); });
    });
    c.open(*this);
    ASSERT_TRUE(closing.ran()) << "the dialog never opened";
    EXPECT_FALSE(closing.stuck()) << "the dialog stayed open after its window closed";
    EXPECT_EQ(messages, std::vector<QString>{});
    expectTheWindowGoesAfterTheStep(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, ToolClosedMidDialog,
    ::testing::Values(
        DialogCase{"ResolutionAtTheEndOfALoad", "Scan Resolution", [](ToolClosedMidStep& t) { t.setPaths(); },
                   [](ToolClosedMidStep& t) { t.tool->ui->pushButton_loadData->click(); }},
        DialogCase{"ResolutionFromItsButton", "Scan Resolution", [](ToolClosedMidStep& t) { t.load(); },
                   [](ToolClosedMidStep& t) { t.tool->ui->pushButton_update_resolution->click(); }},
        DialogCase{"SaveFile", "Save Data", [](ToolClosedMidStep& t) { t.load(); },
                   [](ToolClosedMidStep& t) { clickButton(t, "pushButton_save_to_file"); }},
        DialogCase{"KindOfADroppedVariable", "Select Data Type",
                   [](ToolClosedMidStep& t) {
                       t.context->get_component_as<quilmo::WorkspaceManager>("workspace_manager")
                           ->set_variable("vol", quilmo::Value(rampVolume(2, 16, 8)));
                   },
                   [](ToolClosedMidStep& t) {
                       std::unique_ptr<QMimeData> data(quilmo::make_workspace_drag_data("vol"));
                       dropOnWindow(*t.tool, *data);
                   }},
        DialogCase{"FailureOfADroppedBatch", "Error", [](ToolClosedMidStep&) {},
                   [](ToolClosedMidStep& t) {
                       QFile broken(t.dir.filePath("broken.ssada"));
                       ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
                       broken.write("garbage");
                       broken.close();
                       QMimeData files;
                       files.setUrls({QUrl::fromLocalFile(t.oct), QUrl::fromLocalFile(broken.fileName())});
                       dropOnWindow(*t.tool, files);
                   }},
        DialogCase{"AIQuestion", "AI Segmentation", [](ToolClosedMidStep& t) { t.load(); },
                   [](ToolClosedMidStep& t) { clickButton(t, "pushButton_ai_seg"); }},
        DialogCase{"LoaderSettings", "Loader Settings", [](ToolClosedMidStep&) {},
                   [](ToolClosedMidStep& t) { t.tool->ui->pushButton_load_settings->click(); }}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });
