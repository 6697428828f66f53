/*
 * Provides a graphics view whose scene holds one central widget with a grid layout. Items go into
 * the grid at a cursor that moves one column right after each addition; nextRow starts a new row.
 * resizeEvent keeps the scene rectangle and the central widget equal to the viewport. The scene
 * adds a context menu with an Export action that saves a PNG of the first view, used only when no
 * item accepts the menu event.
 */
#include "plotkit/GraphicsLayoutWidget.h"

#include <QAction>
#include <QFileDialog>
#include <QGraphicsGridLayout>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>

#include "plotkit/Config.h"

namespace plotkit {

GraphicsScene::GraphicsScene(QObject* parent) : QGraphicsScene(parent) {
    auto* exportAction = new QAction(tr("Export..."), this);
    connect(exportAction, &QAction::triggered, this, &GraphicsScene::exportImage);
    actions_ << exportAction;
}

void GraphicsScene::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    QGraphicsScene::contextMenuEvent(event);
    // Items get the event first, and an item that accepts it suppresses the scene's menu.
    if (event->isAccepted()) return;
    QList<QAction*> visible;
    for (QAction* a : actions_)
        if (a->isVisible()) visible << a;
    if (visible.isEmpty()) return;
    QMenu::exec(visible, event->screenPos());
    event->accept();
}

void GraphicsScene::exportImage() {
    const QList<QGraphicsView*> v = views();
    // Nothing happens when the scene is not shown in any view.
    if (v.isEmpty()) return;
    const QString path =
        QFileDialog::getSaveFileName(v.front(), tr("Export"), QString(), tr("PNG images (*.png)"));
    if (path.isEmpty()) return;
    // grab captures the view widget as it is currently drawn on screen.
    v.front()->grab().save(path, "PNG");
}

GraphicsLayoutWidget::GraphicsLayoutWidget(QWidget* parent)
    : QGraphicsView(parent), scene_(new GraphicsScene(this)), central_(new QGraphicsWidget),
      grid_(new QGraphicsGridLayout) {
    setScene(scene_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // NoAnchor together with top-left alignment keeps scene point (0,0) at the viewport's origin.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    // No antialiasing: wide antialiased curves would halve the frame rate of stepping.
    setRenderHint(QPainter::Antialiasing, false);
    setBackgroundBrush(getConfigColor(QStringLiteral("background")));
    // Plots take no drops (a graphics view takes every drag by default): a
    // file or variable dragged over a plot goes on to the window holding it.
    setAcceptDrops(false);
    grid_->setContentsMargins(1, 1, 1, 1);
    grid_->setSpacing(0);
    central_->setLayout(grid_);
    scene_->addItem(central_);
    setMinimumSize(20, 20);
}

void GraphicsLayoutWidget::addItem(QGraphicsLayoutItem* item, int row, int col) {
    // A negative row or column means the cursor position is used. For example, addItem(a) and
    // addItem(b) place them at (0,0) and (0,1); after nextRow, addItem(c) goes to (1,0).
    if (row < 0) row = row_;
    if (col < 0) col = col_;
    grid_->addItem(item, row, col);
    row_ = row;
    col_ = col + 1;
}

void GraphicsLayoutWidget::nextRow() {
    ++row_;
    col_ = 0;
}

QImage GraphicsLayoutWidget::renderToImage() {
    // Filling with transparent leaves any area the view does not paint transparent in the image.
    QImage image(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(renderHints());
    // Renders exactly the viewport area of the view into the image.
    render(&painter, QRectF(image.rect()), viewport()->rect());
    return image;
}

void GraphicsLayoutWidget::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    const QRectF r(QPointF(0, 0), QSizeF(viewport()->size()));
    scene_->setSceneRect(r);
    central_->setGeometry(r);
}

}  // namespace plotkit
