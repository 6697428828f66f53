/*
 * Maps data coordinates to the widget's pixels: data items are reparented under a content group
 * whose transform updateTransform builds from target_, the requested data rect, and the widget
 * size. Every range change, whether setRange, autoRange, panning, wheel zoom or new limits, goes
 * through applyTarget, which normalises, widens zero spans and clamps to the limits before
 * updateTransform computes visible_, notifies each GraphicsObject and emits sigRangeChanged. With
 * auto-range on, a bounds change of an added item refits the view; setRange, panning and zooming
 * turn it off. Data y points up unless inverted.
 */
#include "plotkit/ViewBox.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "plotkit/GraphicsObject.h"

namespace plotkit {
namespace {

// Parent of the data items; carries the data-to-view transform and draws nothing.
class ChildGroup : public QGraphicsItem {
public:
    explicit ChildGroup(QGraphicsItem* parent) : QGraphicsItem(parent) { setFlag(ItemHasNoContents); }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// Keeps [start, start + span] inside the optional limits. A span wider than both limits allow is
// cut to exactly the limit range; otherwise the window is shifted, first below the upper limit and
// then above the lower, so the lower limit wins. Example: start 8, span 4, lo 0, hi 10 gives start
// 6.
void clampAxis(double& start, double& span, const std::optional<double>& lo, const std::optional<double>& hi) {
    if (lo && hi && span > *hi - *lo) {
        start = *lo;
        span = *hi - *lo;
        return;
    }
    if (hi && start + span > *hi) start = *hi - span;
    if (lo && start < *lo) start = *lo;
}

}  // namespace

ViewBox::ViewBox(QGraphicsItem* parent) : QGraphicsWidget(parent), content_(new ChildGroup(this)) {
    // Data items are clipped to the widget so nothing drawn outside the visible range spills
    // beyond it.
    setFlag(ItemClipsChildrenToShape);
    setAcceptedMouseButtons(Qt::LeftButton);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(10, 10);
}

// The menu is created without a parent in menu(), so the view box deletes it.
ViewBox::~ViewBox() { delete menu_; }

void ViewBox::addItem(QGraphicsItem* item, bool ignoreBounds) {
    // Null and already added items are ignored, so each item sits in items_ at most once.
    if (!item || std::find(items_.begin(), items_.end(), item) != items_.end()) return;
    item->setParentItem(content_);
    items_.push_back(item);
    if (ignoreBounds) ignoredBounds_.push_back(item);
    if (auto* obj = dynamic_cast<GraphicsObject*>(item)) {
        connect(obj, &GraphicsObject::boundsChanged, this, &ViewBox::onItemBoundsChanged);
        // The item learns the current view at once, since its bounding rect may depend on the
        // pixel size.
        obj->viewChanged();
    }
    onItemBoundsChanged();
}

void ViewBox::removeItem(QGraphicsItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    ignoredBounds_.erase(std::remove(ignoredBounds_.begin(), ignoredBounds_.end(), item), ignoredBounds_.end());
    // Drops every connection from the item to this view box.
    if (auto* obj = dynamic_cast<GraphicsObject*>(item)) disconnect(obj, nullptr, this, nullptr);
    item->setParentItem(nullptr);
    // Clearing the parent alone would leave the item in the scene as a top-level item; the caller
    // keeps ownership.
    if (item->scene()) item->scene()->removeItem(item);
}

void ViewBox::setAspectLocked(bool lock, double ratio) {
    aspectLocked_ = lock;
    // A non-positive ratio falls back to 1.
    aspectRatio_ = ratio > 0 ? ratio : 1.0;
    updateTransform();
}

void ViewBox::invertY(bool invert) {
    yInverted_ = invert;
    updateTransform();
}

void ViewBox::setMouseEnabled(bool x, bool y) {
    mouseX_ = x;
    mouseY_ = y;
}

void ViewBox::setRange(const QRectF& rect, double padding) {
    autoRangeEnabled_ = false;
    QRectF r = rect.normalized();
    // Padding is a fraction of the extent added on each side: x 0..10 with padding 0.1 becomes
    // -1..11.
    r.adjust(-r.width() * padding, -r.height() * padding, r.width() * padding, r.height() * padding);
    applyTarget(r);
}

void ViewBox::setXRange(double low, double high, double padding) {
    const double p = (high - low) * padding;
    // The y extent is kept from the current target.
    setRange(QRectF(QPointF(low - p, target_.top()), QPointF(high + p, target_.bottom())));
}

void ViewBox::setYRange(double low, double high, double padding) {
    const double p = (high - low) * padding;
    setRange(QRectF(QPointF(target_.left(), low - p), QPointF(target_.right(), high + p)), 0.0);
}

void ViewBox::setLimits(const Limits& limits) {
    limits_ = limits;
    applyTarget(target_);
}

QRectF ViewBox::childrenBounds() const {
    QRectF bounds;
    for (QGraphicsItem* item : items_) {
        if (!item->isVisible()) continue;
        if (std::find(ignoredBounds_.begin(), ignoredBounds_.end(), item) != ignoredBounds_.end()) continue;
        if (auto* obj = dynamic_cast<GraphicsObject*>(item); obj && obj->ignoreBounds()) continue;
        const QRectF r = item->mapRectToParent(item->boundingRect());
        // Skipped only when empty in both directions, so a horizontal or vertical line still
        // counts.
        if (r.width() <= 0 && r.height() <= 0) continue;
        bounds = bounds.isNull() ? r : bounds.united(r);
    }
    return bounds;
}

void ViewBox::autoRange(double padding) {
    QRectF b = childrenBounds();
    // With nothing to fit the range stays as it was.
    if (b.isNull()) return;
    b.adjust(-b.width() * padding, -b.height() * padding, b.width() * padding, b.height() * padding);
    applyTarget(b);
}

void ViewBox::enableAutoRange(bool enable) {
    autoRangeEnabled_ = enable;
    if (enable) autoRange();
}

void ViewBox::onItemBoundsChanged() {
    if (autoRangeEnabled_) autoRange();
}

void ViewBox::applyTarget(QRectF r) {
    r = r.normalized();
    // A zero or NaN width becomes 1 around the old left edge, so the scale never divides by zero:
    // x 5..5 becomes 4.5..5.5.
    if (!(r.width() > 0)) r = QRectF(r.left() - 0.5, r.top(), 1.0, r.height());
    if (!(r.height() > 0)) r = QRectF(r.left(), r.top() - 0.5, r.width(), 1.0);
    double x = r.left(), w = r.width(), y = r.top(), h = r.height();
    clampAxis(x, w, limits_.xMin, limits_.xMax);
    clampAxis(y, h, limits_.yMin, limits_.yMax);
    target_ = QRectF(x, y, w, h);
    updateTransform();
}

QRectF ViewBox::viewRect() const { return visible_; }

void ViewBox::updateTransform() {
    const double w = size().width(), h = size().height();
    double sx = 1.0, sy = 1.0;
    visible_ = target_;
    // Without a size yet the transform falls back to unit scale.
    if (w > 0 && h > 0) {
        sx = w / target_.width();
        sy = h / target_.height();
        if (aspectLocked_) {
            // The smaller scale makes the whole target fit; visible_ then grows around the
            // target's centre along the other axis. Example: 200x100 px, target 10x10, ratio 1
            // gives sx 20, sy 10, s 10 and a visible rect 20 wide and 10 high.
            const double s = std::min(sx, sy / aspectRatio_);
            sx = s;
            sy = s * aspectRatio_;
            const QPointF c = target_.center();
            visible_ = QRectF(c.x() - w / sx / 2, c.y() - h / sy / 2, w / sx, h / sy);
        }
    }
    const double dx = -visible_.left() * sx;
    transform_ = yInverted_ ? QTransform(sx, 0, 0, sy, dx, -visible_.top() * sy)
                            : QTransform(sx, 0, 0, -sy, dx, h + visible_.top() * sy);
    content_->setTransform(transform_);
    for (QGraphicsItem* item : items_)
        if (auto* obj = dynamic_cast<GraphicsObject*>(item)) obj->viewChanged();
    emit sigRangeChanged(visible_);
}

QPointF ViewBox::mapSceneToView(const QPointF& scenePos) const { return content_->mapFromScene(scenePos); }

QPointF ViewBox::mapViewToScene(const QPointF& dataPos) const { return content_->mapToScene(dataPos); }

QSizeF ViewBox::viewPixelSize() const {
    const double w = size().width(), h = size().height();
    // Before the widget has a size one data unit per pixel is assumed.
    if (!(w > 0 && h > 0)) return QSizeF(1, 1);
    return QSizeF(visible_.width() / w, visible_.height() / h);
}

QMenu* ViewBox::menu() {
    if (!menu_) {
        menu_ = new QMenu;
        // View All turns auto-range back on, which refits to the items at once.
        menu_->addAction(tr("View All"), this, [this] { enableAutoRange(true); });
    }
    return menu_;
}

void ViewBox::resizeEvent(QGraphicsSceneResizeEvent* event) {
    QGraphicsWidget::resizeEvent(event);
    updateTransform();
}

void ViewBox::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Ignored presses stay available to other items when panning is off on both axes.
    if (event->button() != Qt::LeftButton || !(mouseX_ || mouseY_)) {
        event->ignore();
        return;
    }
    panning_ = true;
    lastPan_ = event->pos();
    event->accept();
}

void ViewBox::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!panning_) return;
    const QPointF d = event->pos() - lastPan_;
    lastPan_ = event->pos();
    const QSizeF px = viewPixelSize();
    const double ddx = mouseX_ ? -d.x() * px.width() : 0.0;
    // The target moves against the drag so the data follows the mouse; in y the sign flips with
    // the axis direction, because non-inverted pixel y runs against data y.
    const double ddy = mouseY_ ? (yInverted_ ? -d.y() : d.y()) * px.height() : 0.0;
    autoRangeEnabled_ = false;
    applyTarget(target_.translated(ddx, ddy));
}

void ViewBox::mouseReleaseEvent(QGraphicsSceneMouseEvent*) { panning_ = false; }

void ViewBox::wheelEvent(QGraphicsSceneWheelEvent* event) {
    // One 120-unit notch forward gives 1.0015^-120, about 0.835, narrowing the range by about 16%;
    // a notch back widens it by about 1.197.
    const double f = std::pow(1.0015, -double(event->delta()));
    const QPointF c = content_->mapFromItem(this, event->pos());
    const double fx = mouseX_ ? f : 1.0, fy = mouseY_ ? f : 1.0;
    const QRectF t = target_;
    autoRangeEnabled_ = false;
    // Scales the target about the data point under the cursor, so that point keeps its place
    // within target_.
    applyTarget(QRectF(c.x() + (t.left() - c.x()) * fx, c.y() + (t.top() - c.y()) * fy, t.width() * fx,
                       t.height() * fy));
    event->accept();
}

void ViewBox::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    // Popped up at the event's screen position.
    menu()->popup(event->screenPos());
    event->accept();
}

}  // namespace plotkit
