#pragma once
// A plot: a view box with a left and a bottom axis, laid out in a grid.

#include <QGraphicsWidget>

#include "plotkit/AxisItem.h"
#include "plotkit/ViewBox.h"

class QGraphicsGridLayout;

namespace plotkit {

class PlotItem : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit PlotItem(QGraphicsItem* parent = nullptr);

    ViewBox* getViewBox() const { return view_; }
    // Adds an item to the view box (later items on top); the plot owns it.
    void addItem(QGraphicsItem* item);
    // Takes an item out; the caller owns it again.
    void removeItem(QGraphicsItem* item);
    // Removes and deletes every added item.
    virtual void clear();

    void setAspectLocked(bool lock = true, double ratio = 1.0) { view_->setAspectLocked(lock, ratio); }
    void invertY(bool invert = true);
    void autoRange(double padding = 0.0) { view_->autoRange(padding); }
    void setRange(const QRectF& rect, double padding = 0.0) { view_->setRange(rect, padding); }
    void setLimits(const Limits& limits) { view_->setLimits(limits); }

    // Axes are named "left" and "bottom"; other names throw std::invalid_argument.
    AxisItem* getAxis(const QString& name) const;
    void showAxis(const QString& name, bool show = true);
    void hideAxis(const QString& name) { showAxis(name, false); }

private:
    QGraphicsGridLayout* grid_;
    ViewBox* view_;
    AxisItem* left_;
    AxisItem* bottom_;
};

}  // namespace plotkit
