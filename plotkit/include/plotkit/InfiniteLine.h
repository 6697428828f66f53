#pragma once
// A horizontal or vertical line across the whole view, optionally dragged by the
// user within bounds.

#include <QPen>
#include <optional>

#include "plotkit/GraphicsObject.h"

namespace plotkit {

class InfiniteLine : public GraphicsObject {
    Q_OBJECT
public:
    // `angle` 0: horizontal line, its value a y coordinate; 90: vertical line, its value an x coordinate.
    // Throws std::invalid_argument for any other angle.
    explicit InfiniteLine(double value = 0.0, int angle = 90, bool movable = false, QGraphicsItem* parent = nullptr);

    // Moves the line from the program (clamped to the bounds); emits nothing.
    void setValue(double value);
    double value() const { return value_; }
    void setAngle(int angle);
    int angle() const { return angle_; }
    void setMovable(bool movable);
    bool isMovable() const { return movable_; }
    // Limits of the value; either end may be open.
    void setBounds(std::optional<double> low, std::optional<double> high);
    void setPen(const QPen& pen);
    void setHoverPen(const QPen& pen);

    bool ignoreBounds() const override { return true; }
    void viewChanged() override;
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    // While the user drags the line, for each new value.
    void sigPositionChanged(double value);
    // When the user releases the line.
    void sigPositionChangeFinished(double value);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    double clampValue(double v) const;
    QRectF lineRect(double halfWidthPixels) const;

    double value_;
    int angle_;
    bool movable_;
    bool hovered_ = false;
    bool dragging_ = false;
    double dragOffset_ = 0.0;
    std::optional<double> low_, high_;
    QPen pen_;
    QPen hoverPen_;
};

}  // namespace plotkit
