#pragma once
// A plot axis with ticks and labels, following a view box or a fixed range.

#include <QGraphicsWidget>

namespace plotkit {

class ViewBox;

class AxisItem : public QGraphicsWidget {
    Q_OBJECT
public:
    enum class Side { Left, Bottom };

    explicit AxisItem(Side side, QGraphicsItem* parent = nullptr);

    Side side() const { return side_; }
    // Follows the visible range of the view box.
    void linkToView(ViewBox* view);
    // A fixed range (for colour bars).
    void setRange(double low, double high);
    double rangeLow() const { return low_; }
    double rangeHigh() const { return high_; }
    // Whether the range runs against the widget's direction (an inverted y axis).
    void setInverted(bool inverted);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void followView();

    Side side_;
    ViewBox* view_ = nullptr;
    double low_ = 0.0;
    double high_ = 1.0;
    bool inverted_ = false;
};

}  // namespace plotkit
