/*
 * Draws a horizontal (angle 0) or vertical (angle 90) line at value_ across the visible range of
 * its ViewBox. The line can optionally be dragged with the left button, within optional bounds.
 * The line's extent and grab band come from the parent ViewBox found through viewBox(): the line
 * spans the view rectangle, and its band is kGrabPixels screen pixels converted to data units
 * through viewPixelSize. A drag emits sigPositionChanged at each step and
 * sigPositionChangeFinished on release; setValue itself emits nothing.
 */
#include "plotkit/InfiniteLine.h"

#include <QGraphicsSceneMouseEvent>
#include <QCursor>
#include <QPainter>
#include <algorithm>
#include <stdexcept>

#include "plotkit/ViewBox.h"

namespace plotkit {
namespace {
constexpr double kGrabPixels = 5.0;  // half width of the band that takes the mouse
}

InfiniteLine::InfiniteLine(double value, int angle, bool movable, QGraphicsItem* parent)
    : GraphicsObject(parent), value_(value), angle_(0), movable_(false), pen_(QColor(200, 200, 100)),
      hoverPen_(QColor(255, 0, 0)) {
    pen_.setCosmetic(true);
    pen_.setWidth(2);
    hoverPen_.setCosmetic(true);
    hoverPen_.setWidth(2);
    setAngle(angle);
    setMovable(movable);
}

void InfiniteLine::setAngle(int angle) {
    // Any other angle throws, including one passed to the constructor.
    if (angle != 0 && angle != 90) throw std::invalid_argument("a line is horizontal (0) or vertical (90)");
    prepareGeometryChange();
    angle_ = angle;
    update();
}

void InfiniteLine::setMovable(bool movable) {
    movable_ = movable;
    setAcceptedMouseButtons(movable ? Qt::LeftButton : Qt::NoButton);
    setAcceptHoverEvents(movable);
    // The cursor follows the current angle_: vertical resizing for a horizontal line.
    if (movable) setCursor(angle_ == 0 ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    else unsetCursor();
}

void InfiniteLine::setBounds(std::optional<double> low, std::optional<double> high) {
    low_ = low;
    high_ = high;
    // Reapplying the current value clamps it into the new bounds.
    setValue(value_);
}

double InfiniteLine::clampValue(double v) const {
    if (low_ && v < *low_) v = *low_;
    if (high_ && v > *high_) v = *high_;
    return v;
}

void InfiniteLine::setValue(double value) {
    const double v = clampValue(value);
    // An unchanged value skips the geometry change and the repaint.
    if (v == value_) return;
    prepareGeometryChange();
    value_ = v;
    update();
}

void InfiniteLine::setPen(const QPen& pen) {
    pen_ = pen;
    pen_.setCosmetic(true);
    update();
}

void InfiniteLine::setHoverPen(const QPen& pen) {
    hoverPen_ = pen;
    hoverPen_.setCosmetic(true);
    update();
}

void InfiniteLine::viewChanged() {
    prepareGeometryChange();
    update();
}

QRectF InfiniteLine::lineRect(double halfWidthPixels) const {
    const ViewBox* vb = viewBox();
    // Without a ViewBox, the line spans a 2e6 square at one unit per pixel.
    const QRectF view = vb ? vb->viewRect() : QRectF(-1e6, -1e6, 2e6, 2e6);
    const QSizeF px = vb ? vb->viewPixelSize() : QSizeF(1, 1);
    if (angle_ == 0) {
        // For example, 5 px at 0.01 units per pixel gives a band 0.1 units tall.
        const double h = halfWidthPixels * px.height();
        return QRectF(view.left(), value_ - h, view.width(), 2 * h);
    }
    const double w = halfWidthPixels * px.width();
    return QRectF(value_ - w, view.top(), 2 * w, view.height());
}

QRectF InfiniteLine::boundingRect() const { return lineRect(kGrabPixels); }

QPainterPath InfiniteLine::shape() const {
    QPainterPath path;
    path.addRect(lineRect(kGrabPixels));
    return path;
}

void InfiniteLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // The hover pen is used while the line is hovered or being dragged.
    painter->setPen(hovered_ || dragging_ ? hoverPen_ : pen_);
    // A zero-width rectangle just gives the visible extent of the view.
    const QRectF r = lineRect(0);
    if (angle_ == 0) painter->drawLine(QPointF(r.left(), value_), QPointF(r.right(), value_));
    else painter->drawLine(QPointF(value_, r.top()), QPointF(value_, r.bottom()));
}

void InfiniteLine::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (!movable_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    const QPointF p = event->pos();
    // The offset keeps the line where it was grabbed relative to the cursor. For example, with
    // value 3 and a press at y = 3.04, the offset is -0.04.
    dragOffset_ = value_ - (angle_ == 0 ? p.y() : p.x());
    event->accept();
    update();
}

void InfiniteLine::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!dragging_) return;
    const QPointF p = event->pos();
    const double v = clampValue((angle_ == 0 ? p.y() : p.x()) + dragOffset_);
    // A move that the bounds clamp to the current value emits nothing.
    if (v == value_) return;
    setValue(v);
    emit sigPositionChanged(value_);
}

void InfiniteLine::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (!dragging_) return;
    dragging_ = false;
    event->accept();
    update();
    emit sigPositionChangeFinished(value_);
}

void InfiniteLine::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
    hovered_ = true;
    update();
}

void InfiniteLine::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
    hovered_ = false;
    update();
}

}  // namespace plotkit
