#pragma once
// The en-face plot of the host: an image (given from outside) with one movable
// indicator line that marks a frame. Direction 1: the line is horizontal and its
// y is the frame coordinate; direction 0: it is vertical and its x is. Positions
// are pairs [x, y] in display units.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <vector>

#include "plotkit/PlotItem.h"

namespace plotkit {
class InfiniteLine;
}

namespace quilmo::utils {

class IndicatorPlot : public plotkit::PlotItem {
    Q_OBJECT
public:
    explicit IndicatorPlot(QWidget* parentWindow = nullptr, QGraphicsItem* parent = nullptr);

    // Items shown under the indicator; added when new, kept through plot() and clear().
    void set_added_items(const std::vector<QGraphicsItem*>& items);
    // The displayed image's extent [width, height]; the indicator stays inside it.
    // Throws std::invalid_argument for a negative or non-finite size.
    void setPlotSize(std::array<double, 2> size);
    std::array<double, 2> plotSize() const { return size_; }
    // Puts the indicator at element `direction` of `pos` (taken at plot()).
    void setIndicatorPos(std::array<double, 2> pos);
    void setTransposed(bool transposed) { transposed_ = transposed; }
    bool isTransposed() const { return transposed_; }
    // 0 or 1; anything else throws std::invalid_argument.
    void setDirection(int direction);
    int direction() const { return direction_; }

    // Shows the indicator as set.
    void plot();
    // Removes the indicator; the added items stay.
    void clear() override;

    plotkit::InfiniteLine* indicator() const { return line_; }
    std::array<double, 2> indicatorPos() const { return pos_; }
    QWidget* parentWindow() const { return parentWindow_; }

signals:
    // The user moved the indicator: both elements are the line's coordinate.
    void sigIndicatorChanged(const QList<double>& pos);

private:
    QPointer<QWidget> parentWindow_;
    std::vector<QGraphicsItem*> addedItems_;
    plotkit::InfiniteLine* line_;
    bool shown_ = false;
    std::array<double, 2> size_{1.0, 1.0};
    std::array<double, 2> pos_{0.0, 0.0};
    bool transposed_ = false;
    int direction_ = 1;
};

}  // namespace quilmo::utils
