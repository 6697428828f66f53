// The indicator plot: placing the indicator and dragging it.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "PlotTestUtil.h"
#include "plotkit/ImageItem.h"
#include "plotkit/InfiniteLine.h"
#include "quilmo/utils/IndicatorPlot.h"

using namespace quilmo::utils;

namespace {

struct IndicatorFixture : ::testing::Test {
    plotkit::GraphicsLayoutWidget widget;
    // The plot has no parent and is handed to the widget in SetUp.
    IndicatorPlot* plot = new IndicatorPlot(nullptr);
    plotkit::ImageItem* image = new plotkit::ImageItem;
    std::vector<float> pixels = std::vector<float>(64 * 64, 5.0f);

    void SetUp() override {
        image->setImage(pixels.data(), 64, 64, plotkit::Levels{0, 10});
        plot->setAspectLocked(true);
        plot->invertY(true);
        plot->hideAxis("left");
        plot->hideAxis("bottom");
        widget.addItem(plot);
        widget.resize(400, 400);
        widget.show();
        plot->set_added_items({image});
        // The 64 by 64 plot size is the bound a drag is kept inside.
        plot->setPlotSize({64, 64});
        plot->autoRange();
    }
};

}  // namespace

// Positions here are plain data coordinates. Direction 1 is a horizontal line (angle 0) that
// follows y, and direction 0 is a vertical line (angle 90) that follows x. The signal carries both
// coordinates, and the entry at the direction's index holds the dragged one. A drag to y = 90
// stops at the plot height, 64.
TEST_F(IndicatorFixture, DraggingTheIndicatorReportsItsPositionInEitherDirection) {
    struct Case {
        bool transposed;
        int direction;
        QPointF from, to;
        double expected;
    };
    const Case cases[] = {
        {false, 1, {30, 16}, {30, 40}, 40.0},  // horizontal line, moved down to y = 40
        {true, 0, {16, 30}, {48, 30}, 48.0},   // vertical line, moved right to x = 48
        {false, 1, {30, 16}, {30, 90}, 64.0},  // kept inside the plot
    };
    for (const Case& c : cases) {
        plot->setTransposed(c.transposed);
        plot->setDirection(c.direction);
        plot->setIndicatorPos({16, 16});
        plot->plot();
        EXPECT_EQ(plot->indicator()->angle(), c.direction == 1 ? 0 : 90);
        QSignalSpy spy(plot, &IndicatorPlot::sigIndicatorChanged);
        plottest::drag(widget, *plot, c.from, c.to, 8);
        ASSERT_GE(spy.count(), 1);
        const QList<double> last = spy.last().at(0).value<QList<double>>();
        ASSERT_EQ(last.size(), 2);
        EXPECT_NEAR(last[c.direction], c.expected, 0.5) << "direction " << c.direction;
        EXPECT_NEAR(plot->indicatorPos()[std::size_t(c.direction)], c.expected, 0.5);
    }
}

// Placing the indicator from code and drawing emits nothing. With signals blocked, a drag still
// moves the line to about 35 but reports nothing.
TEST_F(IndicatorFixture, ProgramMovesAndBlockedSignalsReportNothing) {
    QSignalSpy spy(plot, &IndicatorPlot::sigIndicatorChanged);
    plot->setDirection(1);
    plot->setIndicatorPos({20, 20});
    plot->plot();
    EXPECT_DOUBLE_EQ(plot->indicator()->value(), 20.0);
    EXPECT_EQ(spy.count(), 0);
    plot->blockSignals(true);
    plottest::drag(widget, *plot, {30, 20}, {30, 35});
    plot->blockSignals(false);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_NEAR(plot->indicator()->value(), 35.0, 0.5);
}

// clear() hides the indicator without removing the image from the scene. Direction 2 and a
// negative plot size throw.
TEST_F(IndicatorFixture, ClearHidesTheIndicatorButKeepsTheImage) {
    plot->setIndicatorPos({10, 10});
    plot->plot();
    plot->clear();
    EXPECT_FALSE(plot->indicator()->isVisible());
    EXPECT_EQ(image->scene(), widget.scene());
    EXPECT_THROW(plot->setDirection(2), std::invalid_argument);
    EXPECT_THROW(plot->setPlotSize({-1, 5}), std::invalid_argument);
}
