#pragma once
// The data area of a plot: holds items in data coordinates and maps a visible
// data rectangle onto its own rectangle. Left drag pans, the wheel zooms about
// the cursor, the right button opens its menu. With the aspect locked one data
// unit is as wide as it is high on screen; with y inverted row 0 is at the top.

#include <QGraphicsWidget>
#include <QTransform>
#include <optional>
#include <vector>

class QMenu;

namespace plotkit {

struct Limits {
    std::optional<double> xMin, xMax, yMin, yMax;
};

class ViewBox : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit ViewBox(QGraphicsItem* parent = nullptr);
    ~ViewBox() override;

    // Adds an item in data coordinates; later items are drawn on top of earlier
    // ones. The view box owns the item until it is removed.
    void addItem(QGraphicsItem* item, bool ignoreBounds = false);
    // Takes the item out; the caller owns it again.
    void removeItem(QGraphicsItem* item);
    const std::vector<QGraphicsItem*>& addedItems() const { return items_; }

    void setAspectLocked(bool lock = true, double ratio = 1.0);
    bool isAspectLocked() const { return aspectLocked_; }
    void invertY(bool invert = true);
    bool yInverted() const { return yInverted_; }
    void setMouseEnabled(bool x, bool y);

    // Shows the data rectangle (x from left(), y from top() = its smallest y),
    // widened by `padding` (a fraction of each span) and kept within the limits.
    // Turns auto-range off.
    void setRange(const QRectF& rect, double padding = 0.0);
    void setXRange(double low, double high, double padding = 0.0);
    void setYRange(double low, double high, double padding = 0.0);
    void setLimits(const Limits& limits);
    const Limits& limits() const { return limits_; }

    // Fits the range to the bounds of the items (except those that ignore bounds).
    void autoRange(double padding = 0.0);
    // While enabled the range follows the items whenever their bounds change.
    void enableAutoRange(bool enable = true);
    bool autoRangeEnabled() const { return autoRangeEnabled_; }
    // Union of the items' bounds in data coordinates (empty when there is none).
    QRectF childrenBounds() const;

    // The data rectangle actually visible (the requested range widened to the aspect).
    QRectF viewRect() const;
    // The requested data rectangle.
    QRectF targetRect() const { return target_; }
    // Data coordinates to this item's coordinates.
    QTransform dataToLocal() const { return transform_; }
    QPointF mapSceneToView(const QPointF& scenePos) const;
    QPointF mapViewToScene(const QPointF& dataPos) const;
    // Data units per screen pixel, along x and y.
    QSizeF viewPixelSize() const;

    // The view box's context menu ("View All"); plots may add entries.
    QMenu* menu();

signals:
    void sigRangeChanged(const QRectF& visible);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    void applyTarget(QRectF rect);
    void updateTransform();
    void onItemBoundsChanged();

    QGraphicsItem* content_;
    std::vector<QGraphicsItem*> items_;
    std::vector<QGraphicsItem*> ignoredBounds_;
    QRectF target_{0, 0, 1, 1};
    QRectF visible_{0, 0, 1, 1};
    QTransform transform_;
    Limits limits_;
    bool aspectLocked_ = false;
    double aspectRatio_ = 1.0;
    bool yInverted_ = false;
    bool mouseX_ = true;
    bool mouseY_ = true;
    bool autoRangeEnabled_ = true;
    bool panning_ = false;
    QPointF lastPan_;
    QMenu* menu_ = nullptr;
};

}  // namespace plotkit
