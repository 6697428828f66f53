#pragma once
// What the main window asks of its layer segmentation view. The view class
// implements it; tests put a recording stand-in in its place through the
// main window's view factory.

#include <functional>

#include <QIcon>
#include <QString>

#include "UpdateUIItems.h"

class QCloseEvent;
class QWidget;
class LamivorHost;

namespace quilmo {
class AppContext;
}

class LayerSegView {
public:
    virtual ~LayerSegView() = default;

    // The view widget, placed in the main window's central layout.
    virtual QWidget* viewWidget() = 0;

    // Returns the view's own display state to its defaults (volume cache,
    // images, plots, 3-D scene); failures inside are logged by the view.
    virtual void reset_state() = 0;

    // Releases the plots and the 3-D window. Also called without an event,
    // when the main window tears the view down itself.
    virtual void closeEvent(QCloseEvent* event) = 0;

    // Redraw request: everything, or with roi_update only the left B-frame's
    // curves; with autoRange the B-frame and en-face plots are fitted afterwards.
    virtual void onTabChanged(bool autoRange = false, bool roi_update = false) = 0;

    // The one refresh: redraws the parts flagged in updateItems for the current
    // frame (browse_mode: the cheap form used while Ctrl-browsing).
    virtual void _refreshGUI(const UpdateUIItems& updateItems = UpdateUIItems(), bool browse_mode = false) = 0;

    // Browse redraw of the current frame, skipped when it equals _last_browse_frame_idx.
    virtual void _refreshBrowseFrame() = 0;

    // 0-based frame last drawn by a browse redraw, -1 for none. The main
    // window sets it to -1 before every normal frame redraw.
    int _last_browse_frame_idx = -1;

    // The side control panel, a widget without a Qt parent created by the
    // view. The main window puts it into its stacked widget and, when it tears
    // the view down, deletes it together with the view.
    QWidget* LayerSegCtrlPanelWidget = nullptr;
};

// Builds the view for a main window; the view widget has no Qt parent yet.
using LayerSegViewFactory =
    std::function<LayerSegView*(LamivorHost* parentWindow, quilmo::AppContext* app_context, const QString& theme)>;
