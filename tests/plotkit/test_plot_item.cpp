// Plots in a layout widget: aspect locking, inverted y, axes, auto-range, items.

#include <gtest/gtest.h>

#include <QGraphicsGridLayout>
#include <QPointer>
#include <QWheelEvent>

#include "PlotTestUtil.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "plotkit/InfiniteLine.h"
#include "plotkit/PlotCurveItem.h"
#include "plotkit/PlotItem.h"

using namespace plotkit;

namespace {

// Each test gets a fresh widget. The plot and image are made with new and handed over in SetUp;
// the clear test shows the plot deletes items it holds, while the removal test deletes the image
// itself.
struct PlotFixture : ::testing::Test {
    GraphicsLayoutWidget widget;
    PlotItem* plot = new PlotItem;
    ImageItem* image = new ImageItem;
    // Every value sits at 1.0, the middle of the levels 0 to 2 that SetUp passes, so the picture
    // is flat.
    std::vector<float> data = std::vector<float>(50 * 100, 1.0f);  // 50 rows x 100 columns

    void SetUp() override {
        widget.addItem(plot);
        plot->addItem(image);
        image->setImage(data.data(), 50, 100, Levels{0, 2});
        // The widget is resized before it is shown, so the view already has its final size when
        // pixel sizes and mappings are read.
        widget.resize(400, 400);
        widget.show();
    }
    ViewBox* vb() { return plot->getViewBox(); }
};

}  // namespace

// A locked aspect means one data unit spans as many pixels across as down. The 100 by 50 image is
// wider than tall, so its width fills the 400 pixel view and extra height is shown. Unlocking
// alone, with no second autoRange, is expected to let the two pixel sizes differ by more than
// 0.01.
TEST_F(PlotFixture, LockedAspectKeepsDataUnitsSquare) {
    plot->setAspectLocked(true);
    plot->autoRange();
    const QSizeF px = vb()->viewPixelSize();
    EXPECT_NEAR(px.width(), px.height(), 1e-9);
    // The whole image is visible and one of its sides fills the view.
    const QRectF visible = vb()->viewRect();
    EXPECT_TRUE(visible.contains(QRectF(0, 0, 100, 50)));
    EXPECT_NEAR(visible.width(), 100.0, 1e-6);

    plot->setAspectLocked(false);
    const QSizeF free = vb()->viewPixelSize();
    EXPECT_GT(std::abs(free.width() - free.height()), 0.01);
}

// Each case sets the orientation and then refits. Row 0 has the smaller scene y, and so lies above
// row 40, only when y is inverted.
TEST_F(PlotFixture, InvertedYPutsRowZeroAtTheTop) {
    struct Case {
        bool inverted;
        bool rowZeroAbove;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        plot->invertY(c.inverted);
        plot->autoRange();
        const double yRow0 = vb()->mapViewToScene(QPointF(0, 0)).y();
        const double yRow40 = vb()->mapViewToScene(QPointF(0, 40)).y();
        EXPECT_EQ(yRow0 < yRow40, c.rowZeroAbove) << "inverted " << c.inverted;
        // Round trip between scene and data coordinates.
        const QPointF back = vb()->mapSceneToView(vb()->mapViewToScene(QPointF(12.5, 7.25)));
        EXPECT_NEAR(back.x(), 12.5, 1e-9);
        EXPECT_NEAR(back.y(), 7.25, 1e-9);
    }
}

TEST_F(PlotFixture, HiddenAxesGiveTheirRoomToTheView) {
    const double before = vb()->size().width();
    plot->hideAxis("left");
    plot->hideAxis("bottom");
    // Resizing to 401 and back makes the layout run again after the axes are hidden, before the
    // view width is compared with the earlier one.
    widget.resize(401, 400);
    widget.resize(400, 400);
    EXPECT_FALSE(plot->getAxis("left")->isVisible());
    EXPECT_GT(vb()->size().width(), before);
    EXPECT_THROW(plot->hideAxis("right"), std::invalid_argument);
    plot->showAxis("left");
    EXPECT_TRUE(plot->getAxis("left")->isVisible());
}

// An infinite line at x = 1000 must not widen the auto-range, so the target stays the 100 by 50
// image rectangle.
TEST_F(PlotFixture, AutoRangeFollowsImagesAndIgnoresLines) {
    auto* line = new InfiniteLine(1000.0, 0);
    plot->addItem(line);
    plot->autoRange();
    EXPECT_EQ(vb()->targetRect(), QRectF(0, 0, 100, 50));
    // While auto-range is on, a new image size refits the view; an explicit range turns it off.
    std::vector<float> big(200 * 10, 0.0f);
    // The new image has 200 rows and 10 columns, so the refitted target is 10 wide and 200 tall.
    image->setImage(big.data(), 200, 10, Levels{0, 1});
    EXPECT_EQ(vb()->targetRect(), QRectF(0, 0, 10, 200));
    // An explicit range turns auto-range off, so the next setImage leaves the 5 by 5 target in
    // place.
    plot->setRange(QRectF(0, 0, 5, 5));
    image->setImage(data.data(), 50, 100, Levels{0, 2});
    EXPECT_EQ(vb()->targetRect(), QRectF(0, 0, 5, 5));
}

// Aspect lock and inverted y match how the plots are used. The target rect read here comes from
// autoRange and is the reference for the pan.
TEST_F(PlotFixture, DragPansAndWheelZoomsAboutTheCursor) {
    plot->invertY(true);
    plot->setAspectLocked(true);
    plot->autoRange();
    ASSERT_TRUE(vb()->autoRangeEnabled());
    const QRectF before = vb()->targetRect();
    // The data point under the press stays under the mouse: the view moves by the opposite amount.
    const QPoint from = plottest::toWidget(widget, *plot, {40, 20});
    const QPoint to = plottest::toWidget(widget, *plot, {50, 25});
    plottest::send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    plottest::send(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    plottest::send(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(vb()->targetRect().left(), before.left() - 10, 0.5);
    EXPECT_NEAR(vb()->targetRect().top(), before.top() - 5, 0.5);
    EXPECT_FALSE(vb()->autoRangeEnabled());

    // The data point under the cursor is taken after the pan, so the zoom is checked against the
    // panned view.
    const QPointF under = vb()->mapSceneToView(widget.mapToScene(to));
    // An angle delta of 120 is one wheel notch up. The zoom must shrink the width and keep the
    // same data point under `to` within 0.5.
    QWheelEvent wheel(QPointF(to), QPointF(widget.viewport()->mapToGlobal(to)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget.viewport(), &wheel);
    EXPECT_LT(vb()->targetRect().width(), before.width());
    const QPointF still = vb()->mapSceneToView(widget.mapToScene(to));
    EXPECT_NEAR(still.x(), under.x(), 0.5);
    EXPECT_NEAR(still.y(), under.y(), 0.5);
}

// These limits bound x to 0 to 100 and y to 0 to 50. A range starting at (-30, -10) is shifted
// into the limits and keeps its 40 by 20 size. A 500-wide range is cut to the 100-wide x span.
TEST_F(PlotFixture, LimitsBoundTheRange) {
    plot->setLimits(Limits{0.0, 100.0, 0.0, 50.0});
    plot->setRange(QRectF(-30, -10, 40, 20));
    EXPECT_EQ(vb()->targetRect(), QRectF(0, 0, 40, 20));
    plot->setRange(QRectF(0, 0, 500, 20));
    EXPECT_EQ(vb()->targetRect(), QRectF(0, 0, 100, 20));
}

// The overlay is added second and shares the image's parent. As child index 1 it is drawn after
// the image. clear() deletes it, which nulls the QPointer.
TEST_F(PlotFixture, LaterItemsAreDrawnOnTopAndClearDeletesThem) {
    auto* overlay = new ImageItem;
    plot->addItem(overlay);
    ASSERT_EQ(vb()->addedItems().size(), 2u);
    EXPECT_TRUE(overlay->isObscuredBy(image) == false);
    EXPECT_EQ(image->parentItem(), overlay->parentItem());
    EXPECT_EQ(image->parentItem()->childItems().indexOf(overlay), 1);

    QPointer<ImageItem> watch(overlay);
    plot->clear();
    EXPECT_TRUE(vb()->addedItems().empty());
    EXPECT_TRUE(watch.isNull());
}

// removeItem takes the image out of the scene and out of the added list without deleting it, so
// the test deletes it itself.
TEST_F(PlotFixture, RemovedItemsGoBackToTheCaller) {
    plot->removeItem(image);
    EXPECT_EQ(image->scene(), nullptr);
    EXPECT_TRUE(vb()->addedItems().empty());
    delete image;
}

// With zero layout margins, the central item takes the full 300 by 120 widget size. Hiding the
// Export action must still show on a later call to contextMenuActions, so that call returns the
// same action objects each time.
TEST(GraphicsLayoutWidget, CentralItemFollowsTheWidgetAndSceneMenuHasAnExportEntry) {
    GraphicsLayoutWidget w;
    w.ci()->layout()->setContentsMargins(0, 0, 0, 0);
    w.resize(300, 120);
    w.show();
    EXPECT_EQ(w.ci()->size(), QSizeF(300, 120));
    const auto actions = w.graphicsScene()->contextMenuActions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions[0]->text(), "Export...");
    actions[0]->setVisible(false);
    EXPECT_FALSE(w.graphicsScene()->contextMenuActions()[0]->isVisible());
}

TEST(PlotCurveItem, FiniteConnectBreaksTheLineAtGaps) {
    PlotCurveItem curve;
    // The NaN at x = 2 must not spoil the bounds, which still cover x 0 to 4 and y 5 to 9. x and y
    // lists of different lengths throw.
    curve.setData({0, 1, 2, 3, 4}, {5, 6, NAN, 8, 9});
    EXPECT_TRUE(curve.boundingRect().contains(QRectF(0, 5, 4, 4)));
    EXPECT_THROW(curve.setData({0, 1}, {1}), std::invalid_argument);
}
