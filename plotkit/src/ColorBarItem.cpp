/*
 * Draws a colour bar: a gradient strip showing the colour map across a value span, with an axis
 * alongside it and, when interactive, level handles that can be dragged. The bar creates its
 * AxisItem child and deletes the ColorMapMenu it is given when it is destroyed. It pushes its
 * colour map, and when interactive its levels, to every attached ImageItem. Level changes from
 * setLevels or from mouse drags pass through constrain (ordering, rounding, limits), then reach
 * the images and sigLevelsChanged. A map chosen in the menu arrives through setColorMap.
 */
#include "plotkit/ColorBarItem.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plotkit/ColorMapMenu.h"

namespace plotkit {

// span_ is the fixed value range of the ramp and axis: the limits if given, otherwise the initial
// levels. constrain runs only after the initializer list has stored rounding_ and limits_, which
// it reads.
ColorBarItem::ColorBarItem(const ColorBarOptions& o, QGraphicsItem* parent)
    : QGraphicsWidget(parent), levels_(o.values), span_(o.limits.value_or(o.values)), limits_(o.limits),
      rounding_(o.rounding), orientation_(o.orientation), interactive_(o.interactive),
      colorMap_(o.colorMap ? o.colorMap : colormap::get(QStringLiteral("CET-L1"))), menu_(o.menu),
      axis_(new AxisItem(o.orientation == Qt::Horizontal ? AxisItem::Side::Bottom : AxisItem::Side::Left, this)) {
    levels_ = constrain(levels_);
    axis_->setRange(span_.low, span_.high);
    // The bar area depends on whether the axis is visible, so showing or hiding it reapplies the
    // current geometry and repaints.
    connect(axis_, &QGraphicsObject::visibleChanged, this, [this] {
        setGeometry(geometry());
        update();
    });
    if (orientation_ == Qt::Horizontal) {
        setPreferredSize(200, 40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else {
        setPreferredSize(60, 200);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    setMinimumSize(10, 10);
    setAcceptedMouseButtons(Qt::LeftButton);
    // The bar takes the chosen map before anybody else hears of the choice.
    if (menu_) connect(menu_, &ColorMapMenu::sigColorMapTriggered, this, &ColorBarItem::setColorMap);
    // The 22 and 40 pixel axis strips must match the space that barRect takes away from the bar.
    connect(this, &QGraphicsWidget::geometryChanged, this, [this] {
        const QRectF r = rect();
        if (orientation_ == Qt::Horizontal) axis_->setGeometry(QRectF(r.left(), r.bottom() - 22, r.width(), 22));
        else axis_->setGeometry(QRectF(r.left(), r.top(), 40, r.height()));
    });
}

ColorBarItem::~ColorBarItem() { delete menu_; }

void ColorBarItem::setImageItem(ImageItem* item) { setImageItem(QList<ImageItem*>{item}); }

void ColorBarItem::setImageItem(const QList<ImageItem*>& items) {
    // Drops the destroyed handlers of the images being replaced, so that a later destruction of
    // one of them cannot remove an entry from the new list.
    for (ImageItem* old : images_) disconnect(old, &QObject::destroyed, this, nullptr);
    images_.clear();
    for (ImageItem* item : items) {
        if (!item) continue;
        images_ << item;
        // Forgets an image when it is destroyed, so that later loops over images_ skip it.
        connect(item, &QObject::destroyed, this, [this, item] { images_.removeAll(item); });
        item->setColorMap(colorMap_);
        // A non-interactive bar leaves the images' own levels alone.
        if (interactive_) item->setLevels(levels_);
    }
}

void ColorBarItem::setColorMap(ColorMapPtr map) {
    // A null map is ignored here, whereas ImageItem::setColorMap throws on one.
    if (!map) return;
    colorMap_ = std::move(map);
    for (ImageItem* item : images_) item->setColorMap(colorMap_);
    update();
    emit sigColorMapChanged(colorMap_);
}

// The steps run in the order swap, round, clamp. For example, rounding 0.5 with limits 0..10 turns
// (12.3, -0.2) into (-0.2, 12.3), then (-0, 12.5), then (0, 10).
Levels ColorBarItem::constrain(Levels l) const {
    if (l.low > l.high) std::swap(l.low, l.high);
    if (rounding_ > 0) {
        l.low = std::round(l.low / rounding_) * rounding_;
        l.high = std::round(l.high / rounding_) * rounding_;
    }
    if (limits_) {
        l.low = std::clamp(l.low, limits_->low, limits_->high);
        l.high = std::clamp(l.high, limits_->low, limits_->high);
    }
    return l;
}

void ColorBarItem::setLevels(Levels levels) {
    const Levels l = constrain(levels);
    // If the constrained levels are unchanged, nothing is pushed or signalled. A drag that stays
    // inside one rounding step therefore stays silent.
    if (l == levels_) return;
    levels_ = l;
    if (interactive_)
        for (ImageItem* item : images_) item->setLevels(levels_);
    update();
    emit sigLevelsChanged(levels_);
}

AxisItem* ColorBarItem::getAxis(const QString& name) const {
    const QString own = orientation_ == Qt::Horizontal ? QStringLiteral("bottom") : QStringLiteral("left");
    // Only the name matching the orientation is accepted; any other name throws.
    if (name != own) throw std::invalid_argument("this colour bar's axis is \"" + own.toStdString() + "\"");
    return axis_;
}

QRectF ColorBarItem::barRect() const {
    QRectF r = rect();
    if (axis_->isVisible()) {
        if (orientation_ == Qt::Horizontal) r.setBottom(r.bottom() - 22);
        else r.setLeft(r.left() + 40);
    }
    // A 1 px inset keeps the grey frame drawn by paint inside the item.
    return r.adjusted(1, 1, -1, -1);
}

// In a vertical bar, higher values are at the top. Clamping makes a drag past either end yield
// that end of span_.
double ColorBarItem::valueAt(const QPointF& pos) const {
    const QRectF b = barRect();
    const double f = orientation_ == Qt::Horizontal ? (pos.x() - b.left()) / b.width()
                                                    : (b.bottom() - pos.y()) / b.height();
    return span_.low + std::clamp(f, 0.0, 1.0) * (span_.high - span_.low);
}

void ColorBarItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF b = barRect();
    if (b.width() < 1 || b.height() < 1) return;
    const bool horizontal = orientation_ == Qt::Horizontal;
    // Takes one ramp sample per pixel along the bar, with at least 2.
    const int n = std::max(2, int(horizontal ? b.width() : b.height()));
    const std::vector<QRgb> lut = colorMap_->getLookupTable(256);
    QImage ramp(horizontal ? n : 1, horizontal ? 1 : n, QImage::Format_RGB32);
    const double lspan = levels_.high - levels_.low;
    for (int i = 0; i < n; ++i) {
        const double v = span_.low + (span_.high - span_.low) * (i + 0.5) / n;
        // t is the position within the levels, so colours saturate outside them. With flat levels,
        // the ramp steps from the first colour to the last at levels_.low.
        const double t = lspan > 0 ? (v - levels_.low) / lspan : (v > levels_.low ? 1.0 : 0.0);
        // Rounds to the nearest table entry; for example, t = 0.5 gives index 128.
        const QRgb c = lut[std::size_t(std::clamp(int(t * 255.0 + 0.5), 0, 255))];
        if (horizontal) ramp.setPixel(i, 0, c);
        else ramp.setPixel(0, n - 1 - i, c);
    }
    painter->drawImage(b, ramp);
    painter->setPen(QPen(QColor(128, 128, 128), 0));
    painter->drawRect(b);
}

void ColorBarItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // On a non-interactive bar that has a menu, a left press opens the menu instead.
    if (!interactive_ && menu_) {
        // The levels of a fixed bar do not move; a click offers its colour maps instead.
        menu_->popup(event->screenPos());
        event->accept();
        return;
    }
    if (!interactive_ || !barRect().contains(event->pos())) {
        event->ignore();
        return;
    }
    const double v = valueAt(event->pos());
    // Grabs the nearer handle. For example, with levels 0..10, a press at 7 picks the high handle
    // (1); a tie goes to the low handle.
    dragging_ = std::abs(v - levels_.low) <= std::abs(v - levels_.high) ? 0 : 1;
    event->accept();
}

void ColorBarItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!interactive_ || dragging_ < 0) return;
    Levels l = levels_;
    (dragging_ == 0 ? l.low : l.high) = valueAt(event->pos());
    // A handle dragged past the other one stops at the other's value, so low never exceeds high.
    if (l.low > l.high) (dragging_ == 0 ? l.low : l.high) = dragging_ == 0 ? l.high : l.low;
    setLevels(l);
}

// Ends the drag, so mouse moves without a fresh press do nothing.
void ColorBarItem::mouseReleaseEvent(QGraphicsSceneMouseEvent*) { dragging_ = -1; }

void ColorBarItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    if (!menu_) {
        event->ignore();
        return;
    }
    menu_->popup(event->screenPos());
    event->accept();
}

}  // namespace plotkit
