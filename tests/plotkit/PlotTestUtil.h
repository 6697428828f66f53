/*
 * Helpers that drive a plot with synthetic mouse input given in the plot's data coordinates. Each
 * position is mapped through the plot's view box to the scene, then to the widget, and the events
 * are sent to the widget's viewport.
 */
#pragma once
// Mouse input for plots in a layout widget, in data coordinates.

#include <QApplication>
#include <QMouseEvent>

#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/PlotItem.h"

namespace plottest {

inline QPoint toWidget(plotkit::GraphicsLayoutWidget& w, plotkit::PlotItem& plot, QPointF data) {
    const QPointF scene = plot.getViewBox()->mapViewToScene(data);
    return w.mapFromScene(scene);
}

inline void send(plotkit::GraphicsLayoutWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                 Qt::MouseButtons buttons) {
    // The event carries the viewport-local position and its global equivalent. sendEvent delivers
    // it synchronously, so the plot has reacted before the call returns.
    QMouseEvent e(type, QPointF(pos), QPointF(w.viewport()->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w.viewport(), &e);
}

// Press at `from`, move in steps to `to`, release there.
inline void drag(plotkit::GraphicsLayoutWidget& w, plotkit::PlotItem& plot, QPointF from, QPointF to,
                 int steps = 5) {
    send(w, QEvent::MouseButtonPress, toWidget(w, plot, from), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        // Step i lies i/steps of the way along, so the last move lands exactly on `to`. For
        // example, with 5 steps from 0 to 10 the moves are at 2, 4, 6, 8 and 10.
        const QPointF p = from + (to - from) * (double(i) / steps);
        send(w, QEvent::MouseMove, toWidget(w, plot, p), Qt::NoButton, Qt::LeftButton);
    }
    send(w, QEvent::MouseButtonRelease, toWidget(w, plot, to), Qt::LeftButton, Qt::NoButton);
}

inline void click(plotkit::GraphicsLayoutWidget& w, plotkit::PlotItem& plot, QPointF at) {
    send(w, QEvent::MouseButtonPress, toWidget(w, plot, at), Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, toWidget(w, plot, at), Qt::LeftButton, Qt::NoButton);
}

}  // namespace plottest
