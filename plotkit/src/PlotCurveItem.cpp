/*
 * Draws a curve of x/y samples as polylines in data coordinates under a ViewBox. setData and
 * setConnect both go through rebuild, which splits the samples into runs of finite points,
 * recomputes the data bounds and emits boundsChanged so a view box with auto-range on can refit.
 * boundingRect pads those bounds by the pen width turned into data units through the view box's
 * pixel size, so viewChanged must run whenever the zoom changes.
 */
#include "plotkit/PlotCurveItem.h"

#include "plotkit/ViewBox.h"

#include <QPainter>
#include <cmath>
#include <stdexcept>

namespace plotkit {

PlotCurveItem::PlotCurveItem(QGraphicsItem* parent) : GraphicsObject(parent), pen_(Qt::white) {
    pen_.setCosmetic(true);
    setAcceptedMouseButtons(Qt::NoButton);
}

void PlotCurveItem::setData(std::vector<double> x, std::vector<double> y) {
    // The lengths are checked before anything is moved in, so a throwing call leaves the old data
    // untouched.
    if (x.size() != y.size()) throw std::invalid_argument("curve x and y lengths differ");
    x_ = std::move(x);
    y_ = std::move(y);
    rebuild();
}

void PlotCurveItem::setPen(const QPen& pen) {
    // The bounding rect depends on the pen width, so the scene must be told before the pen
    // changes.
    prepareGeometryChange();
    pen_ = pen;
    pen_.setCosmetic(true);
    update();
}

void PlotCurveItem::setConnect(Connect connect) {
    connect_ = connect;
    rebuild();
}

void PlotCurveItem::rebuild() {
    prepareGeometryChange();
    runs_.clear();
    std::vector<QPointF> run;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (std::size_t i = 0; i < x_.size(); ++i) {
        const double x = x_[i], y = y_[i];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            // Only Connect::Finite ends the current run at a non-finite sample and leaves a gap;
            // otherwise the sample is skipped and its neighbours are joined. Example: y = 1, NaN,
            // 3 gives runs {1} and {3} under Finite, else one run {1, 3}.
            if (connect_ == Connect::Finite && !run.empty()) runs_.push_back(std::move(run)), run.clear();
            continue;
        }
        run.emplace_back(x, y);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (!run.empty()) runs_.push_back(std::move(run));
    // x0 <= x1 holds only once a finite point was seen; with none the bounds are a null rect.
    bounds_ = x0 <= x1 ? QRectF(QPointF(x0, y0), QPointF(x1, y1)) : QRectF();
    update();
    emit boundsChanged();
}

void PlotCurveItem::viewChanged() { prepareGeometryChange(); }

QRectF PlotCurveItem::boundingRect() const {
    if (runs_.empty()) return QRectF();
    // The pen is cosmetic (screen pixels): widen by its width at the current zoom.
    const ViewBox* vb = viewBox();
    const QSizeF px = vb ? vb->viewPixelSize() : QSizeF(1, 1);
    // Example: a 2 px pen gives w = 3; with a pixel size of (0.01, 0.5) the bounds grow by 0.03 in
    // x and 1.5 in y on each side.
    const double w = std::max(1.0, pen_.widthF()) + 1.0;
    return bounds_.adjusted(-w * px.width(), -w * px.height(), w * px.width(), w * px.height());
}

void PlotCurveItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(pen_);
    for (const auto& run : runs_) {
        if (run.size() == 1) painter->drawPoint(run.front());
        else painter->drawPolyline(run.data(), int(run.size()));
    }
}

}  // namespace plotkit
