#pragma once
// A polyline through (x[i], y[i]) in data coordinates, drawn with a cosmetic pen
// (its width in screen pixels).

#include <QPen>
#include <vector>

#include "plotkit/GraphicsObject.h"

namespace plotkit {

class PlotCurveItem : public GraphicsObject {
    Q_OBJECT
public:
    // How points are joined: `Finite` breaks the line at every non-finite value;
    // `All` leaves non-finite points out and joins their neighbours.
    enum class Connect { Finite, All };

    explicit PlotCurveItem(QGraphicsItem* parent = nullptr);

    // Throws std::invalid_argument when the two lengths differ.
    void setData(std::vector<double> x, std::vector<double> y);
    void setPen(const QPen& pen);
    void setConnect(Connect connect);

    const std::vector<double>& xData() const { return x_; }
    const std::vector<double>& yData() const { return y_; }
    const QPen& pen() const { return pen_; }

    void viewChanged() override;
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void rebuild();

    std::vector<double> x_, y_;
    std::vector<std::vector<QPointF>> runs_;  // drawable stretches
    QRectF bounds_;
    QPen pen_;
    Connect connect_ = Connect::Finite;
};

}  // namespace plotkit
