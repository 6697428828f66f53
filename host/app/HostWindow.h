#pragma once
// The host's main window: lists the workspace variables, lets the user drag
// one of them onto a tool, and hands the workspace to plug-ins that hold it as
// their parent window.

#include <QList>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>

class QCloseEvent;
class QWindow;

#include "quilmo/AppContext.h"

namespace quilmo {

// The list of workspace variables. Each row keeps its variable's name under
// NameRole; dragging a row carries the workspace-variable payload
// (quilmo/WorkspaceDrag.h) for that name.
class WorkspaceList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int NameRole = Qt::UserRole;
    explicit WorkspaceList(QWidget* parent = nullptr);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

class HostWindow : public QMainWindow, public WorkspaceProvider {
    Q_OBJECT
public:
    explicit HostWindow(AppContext* context, QWidget* parent = nullptr);
    Workspace get_workspace_data() const override;
    void update_workspace_data(const Workspace& data, const std::string& source) override;

    // Shows a tool window that this host opened beside the host window; it is
    // deleted when it closes, and it closes when the host window closes, so no
    // tool goes on writing into a workspace that nobody sees. A window manager
    // places the host window only when it maps it, so until the host window is
    // on screen the tool waits, hidden, and is then placed beside its frame.
    void open_tool_window(QWidget* tool);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Places the tools that wait for the host window to be placed beside its
    // frame and shows them. Before the host is placed (`host_placed` false)
    // only the hidden ones are shown, and all go on waiting.
    void place_waiting_tools(bool host_placed);
    AppContext* context_;
    WorkspaceList* list_;
    QList<QPointer<QWidget>> tools_;
    QList<QPointer<QWidget>> waiting_tools_;
    QPointer<QWindow> watched_window_;  // the host's native window, watched for its first exposure
};

// Where a tool window of `size` goes beside the host window's frame `host`,
// within the screen area `available`: to the right of it when it fits there,
// else to the left, else as far right as the screen allows; its top level with
// the host's and moved up as far as needed to stay on the screen.
QPoint position_beside(const QRect& host, const QSize& size, const QRect& available);

// How far the host window's frame `host` moves to the right (negative: to the
// left) so that a tool window of `size` fits beside it within `available`:
// 0 when it fits on one side already, or when the two together are wider than
// the screen.
int host_shift_for_tool(const QRect& host, const QSize& size, const QRect& available);

// One line describing a workspace value: "name  (kind, shape)".
QString describe_workspace_value(const std::string& name, const Value& value);

}  // namespace quilmo
