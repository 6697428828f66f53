#pragma once
// A Qt widget holding a scene with a grid of graphics items (plots, colour bars),
// reached through its central item. Its background is the "background" option at
// the time it is created.

#include <QGraphicsScene>
#include <QGraphicsView>

class QGraphicsGridLayout;
class QGraphicsLayoutItem;

namespace plotkit {

// A scene with a context menu of its own, shown where no item takes the click.
class GraphicsScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit GraphicsScene(QObject* parent = nullptr);
    // The menu's entries; the first is "Export...".
    QList<QAction*> contextMenuActions() const { return actions_; }

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    void exportImage();
    QList<QAction*> actions_;
};

class GraphicsLayoutWidget : public QGraphicsView {
    Q_OBJECT
public:
    explicit GraphicsLayoutWidget(QWidget* parent = nullptr);

    // The central item, sized to the widget.
    QGraphicsWidget* ci() const { return central_; }
    QGraphicsGridLayout* centralLayout() const { return grid_; }
    GraphicsScene* graphicsScene() const { return scene_; }

    // Puts an item into the grid: at (row, col), or by default in the next column
    // of the current row. The scene owns it.
    void addItem(QGraphicsLayoutItem* item, int row = -1, int col = -1);
    // Later items start a new row.
    void nextRow();

    // The scene drawn into an image of the widget's size.
    QImage renderToImage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    GraphicsScene* scene_;
    QGraphicsWidget* central_;
    QGraphicsGridLayout* grid_;
    int row_ = 0;
    int col_ = 0;
};

}  // namespace plotkit
