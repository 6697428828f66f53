#pragma once
// The host's main window: lists the workspace variables and hands the
// workspace to plug-ins that hold it as their parent window.

#include <QMainWindow>

#include "quilmo/AppContext.h"

class QListWidget;

namespace quilmo {

class HostWindow : public QMainWindow, public WorkspaceProvider {
    Q_OBJECT
public:
    explicit HostWindow(AppContext* context, QWidget* parent = nullptr);
    Workspace get_workspace_data() const override;
    void update_workspace_data(const Workspace& data, const std::string& source) override;

private:
    void refresh();
    AppContext* context_;
    QListWidget* list_;
};

// One line describing a workspace value: "name  (kind, shape)".
QString describe_workspace_value(const std::string& name, const Value& value);

}  // namespace quilmo
