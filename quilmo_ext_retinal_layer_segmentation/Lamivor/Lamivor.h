#pragma once
// The layer segmentation view: B-frames with boundary overlays, en-face maps
// and the 3-D boundary surfaces, with its side control panel.

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "LamivorHost.h"
#include "LayerSegView.h"

namespace quilmo {
class AppContext;
}

class Lamivor : public QWidget, public LayerSegView {
    Q_OBJECT
public:
    explicit Lamivor(LamivorHost* parentWindow, quilmo::AppContext* app_context = nullptr,
                     const QString& theme = "dark");
    ~Lamivor() override;

    QWidget* viewWidget() override { return this; }
    void reset_state() override;
    void closeEvent(QCloseEvent* event) override;
    void onTabChanged(bool autoRange = false, bool roi_update = false) override;
    void _refreshGUI(const UpdateUIItems& updateItems = UpdateUIItems(), bool browse_mode = false) override;
    void _refreshBrowseFrame() override;

    // The view's named icon, or a null icon for an unknown name.
    static QIcon getIcon(const QString& iconName);

    LamivorHost* parentWindow = nullptr;
    quilmo::AppContext* app_context = nullptr;
    QString theme = "dark";

private:
    QPointer<QWidget> panel_;  // tracks the panel, which the main window may delete first
};
