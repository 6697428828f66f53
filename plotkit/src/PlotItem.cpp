/*
 * Lays out a plot as a grid with the left axis at (0, 0), the view box at (0, 1) and the bottom
 * axis at (1, 1), both axes linked to the view box. Data items are passed straight to the view
 * box, and clear removes and deletes every item the view box reports as added. showAxis takes a
 * hidden axis out of the grid and puts it back in its fixed cell when shown again.
 */
#include "plotkit/PlotItem.h"

#include <QGraphicsGridLayout>
#include <stdexcept>

namespace plotkit {

PlotItem::PlotItem(QGraphicsItem* parent)
    : QGraphicsWidget(parent), grid_(new QGraphicsGridLayout), view_(new ViewBox(this)),
      left_(new AxisItem(AxisItem::Side::Left, this)), bottom_(new AxisItem(AxisItem::Side::Bottom, this)) {
    grid_->setContentsMargins(1, 1, 1, 1);
    grid_->setSpacing(0);
    grid_->addItem(left_, 0, 0);
    grid_->addItem(view_, 0, 1);
    grid_->addItem(bottom_, 1, 1);
    setLayout(grid_);
    left_->linkToView(view_);
    bottom_->linkToView(view_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PlotItem::addItem(QGraphicsItem* item) { view_->addItem(item); }

void PlotItem::removeItem(QGraphicsItem* item) { view_->removeItem(item); }

void PlotItem::clear() {
    // A copy, because removeItem erases from the view box's list while this loop walks it.
    const auto items = view_->addedItems();
    for (QGraphicsItem* item : items) {
        view_->removeItem(item);
        // Once removed the item has no parent and no scene, so it is deleted here.
        delete item;
    }
}

void PlotItem::invertY(bool invert) {
    view_->invertY(invert);
    left_->setInverted(invert);
}

AxisItem* PlotItem::getAxis(const QString& name) const {
    if (name == QLatin1String("left")) return left_;
    if (name == QLatin1String("bottom")) return bottom_;
    // Only these two exact names are accepted; anything else throws.
    throw std::invalid_argument("no axis \"" + name.toStdString() + "\"; a plot has \"left\" and \"bottom\"");
}

void PlotItem::showAxis(const QString& name, bool show) {
    AxisItem* axis = getAxis(name);
    int index = -1;
    for (int i = 0; i < grid_->count(); ++i)
        if (grid_->itemAt(i) == axis) index = i;
    // A hidden axis leaves the layout so that the view box takes its room.
    if (!show && index >= 0) grid_->removeAt(index);
    // Re-adding only when missing keeps an axis from entering the grid twice.
    if (show && index < 0) {
        if (axis == left_) grid_->addItem(left_, 0, 0);
        else grid_->addItem(bottom_, 1, 1);
    }
    axis->setVisible(show);
}

}  // namespace plotkit
