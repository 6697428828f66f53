/*
 * Draws one indicator line over a plot's view box: vertical at an x position when the direction is
 * 0, horizontal at a y position when it is 1. The setters only store the size, position and
 * direction. plot() applies them to the line and shows it, and clear() hides it. When the line
 * reports a new position, the lambda writes it into the stored position for the current direction
 * and emits it.
 */
#include "quilmo/utils/IndicatorPlot.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "plotkit/InfiniteLine.h"

namespace quilmo::utils {

IndicatorPlot::IndicatorPlot(QWidget* parentWindow, QGraphicsItem* parent)
    : plotkit::PlotItem(parent), parentWindow_(parentWindow), line_(new plotkit::InfiniteLine(0.0, 0, true)) {
    QPen pen(QColor(255, 255, 255), 2);
    line_->setPen(pen);
    line_->setHoverPen(QPen(QColor(255, 60, 60), 3));
    line_->setZValue(100);
    // The line starts hidden, so nothing shows until plot() runs.
    line_->setVisible(false);
    getViewBox()->addItem(line_, true);
    connect(line_, &plotkit::InfiniteLine::sigPositionChanged, this,
            [this](double v) {
                // Only the slot of the current direction is updated; the other slot keeps its old
                // value.
                pos_[std::size_t(direction_)] = v;
                // The single line value is sent twice, once for each entry of the list.
                emit sigIndicatorChanged(QList<double>{v, v});
            });
}

void IndicatorPlot::set_added_items(const std::vector<QGraphicsItem*>& items) {
    for (QGraphicsItem* item : items) {
        // Null items and items already added are skipped, so repeated calls never add one item to
        // the view box twice.
        if (!item || std::find(addedItems_.begin(), addedItems_.end(), item) != addedItems_.end()) continue;
        addedItems_.push_back(item);
        getViewBox()->addItem(item);
    }
}

void IndicatorPlot::setPlotSize(std::array<double, 2> size) {
    // Both entries are checked before either is stored, so a failing call leaves the old size in
    // place.
    for (double s : size)
        if (!std::isfinite(s) || s < 0) throw std::invalid_argument("plot size must be finite and not negative");
    size_ = size;
}

void IndicatorPlot::setIndicatorPos(std::array<double, 2> pos) { pos_ = pos; }

void IndicatorPlot::setDirection(int direction) {
    // direction_ indexes the two-entry arrays pos_ and size_, so only 0 and 1 are accepted.
    if (direction != 0 && direction != 1) throw std::invalid_argument("indicator direction is 0 or 1");
    direction_ = direction;
}

void IndicatorPlot::plot() {
    // Direction 1: a horizontal line whose y is the frame coordinate; 0: a vertical line at x.
    line_->setAngle(direction_ == 1 ? 0 : 90);
    // The bounds run along the line's axis. For example, with size {512, 496} and direction 1, the
    // bounds are 0..496.
    line_->setBounds(0.0, size_[std::size_t(direction_ == 1 ? 1 : 0)]);
    line_->setValue(pos_[std::size_t(direction_)]);
    line_->setVisible(true);
    shown_ = true;
}

// Only hides the line. It stays in the view box and the stored state is kept, so a later plot()
// shows it again.
void IndicatorPlot::clear() {
    line_->setVisible(false);
    shown_ = false;
}

}  // namespace quilmo::utils
