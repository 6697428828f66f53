#pragma once
// A colour bar: the ramp of a colour map drawn over a range of values, with an
// axis and, optionally, a colour-map menu. It drives the colour map of the image
// items bound to it; when interactive, dragging on it moves the nearer level and
// applies the levels to those items.

#include <QGraphicsWidget>
#include <QList>
#include <optional>

#include "plotkit/AxisItem.h"
#include "plotkit/ColorMap.h"
#include "plotkit/ImageItem.h"

namespace plotkit {

class ColorMapMenu;

struct ColorBarOptions {
    Levels values{0.0, 255.0};           // initial levels
    std::optional<Levels> limits;        // the levels never leave these; also the bar's span
    double rounding = 1.0;               // levels are multiples of this (0: no rounding)
    Qt::Orientation orientation = Qt::Vertical;
    bool interactive = true;
    ColorMapPtr colorMap;                // default: "CET-L1"
    ColorMapMenu* menu = nullptr;        // taken over by the bar; nullptr: no menu
};

class ColorBarItem : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit ColorBarItem(const ColorBarOptions& options, QGraphicsItem* parent = nullptr);
    ~ColorBarItem() override;

    // Binds image items: each takes the bar's colour map now and whenever it changes.
    void setImageItem(ImageItem* item);
    void setImageItem(const QList<ImageItem*>& items);
    const QList<ImageItem*>& imageItems() const { return images_; }

    void setColorMap(ColorMapPtr map);
    ColorMapPtr colorMap() const { return colorMap_; }

    // Sets the levels (rounded, kept within the limits); an interactive bar applies them to its items.
    void setLevels(Levels levels);
    Levels levels() const { return levels_; }
    bool isInteractive() const { return interactive_; }

    ColorMapMenu* colorMapMenu() const { return menu_; }
    // Its one axis: "bottom" for a horizontal bar, "left" for a vertical one.
    AxisItem* getAxis(const QString& name) const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    // After the map has been applied to the bound items.
    void sigColorMapChanged(plotkit::ColorMapPtr map);
    void sigLevelsChanged(plotkit::Levels levels);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    QRectF barRect() const;
    double valueAt(const QPointF& pos) const;
    Levels constrain(Levels levels) const;

    Levels levels_;
    Levels span_;
    std::optional<Levels> limits_;
    double rounding_;
    Qt::Orientation orientation_;
    bool interactive_;
    ColorMapPtr colorMap_;
    ColorMapMenu* menu_;
    AxisItem* axis_;
    QList<ImageItem*> images_;
    int dragging_ = -1;  // 0: low level, 1: high level
};

}  // namespace plotkit
