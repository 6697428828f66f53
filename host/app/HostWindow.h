#pragma once
// The host's main window: lists the workspace variables, lets the user drag
// one of them onto a tool, and hands the workspace to plug-ins that hold it as
// their parent window.

#include <QListWidget>
#include <QMainWindow>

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

private:
    void refresh();
    AppContext* context_;
    WorkspaceList* list_;
};

// One line describing a workspace value: "name  (kind, shape)".
QString describe_workspace_value(const std::string& name, const Value& value);

}  // namespace quilmo
