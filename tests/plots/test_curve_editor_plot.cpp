// The curve editor plot: drawing, editor types and mouse edits.

#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <algorithm>

#include "PlotTestUtil.h"
#include "plotkit/ImageItem.h"
#include "plotkit/InfiniteLine.h"
#include "plotkit/PlotCurveItem.h"
#include "quilmo/utils/CurveEditorPlot.h"

using namespace quilmo::utils;

namespace {

// The image is 48 rows by 64 columns, one curve value per column.
constexpr int kRows = 48, kCols = 64;

// Three flat boundaries at rows 10, 20 and 34 over an image whose vertical edge
// lies at row 24 (dark above, bright below).
struct EditorFixture : ::testing::Test {
    plotkit::GraphicsLayoutWidget widget;
    CurveEditorPlot* plot = new CurveEditorPlot(nullptr);
    plotkit::ImageItem* image = new plotkit::ImageItem;
    std::vector<float> pixels = std::vector<float>(kRows * kCols);
    // Signals are logged in arrival order with their arguments. editedCurve and editedRange read
    // entries 0 and 1, so they assume a curve signal followed by a range signal; std::vector::at
    // throws if fewer arrived.
    std::vector<std::pair<std::string, QVariantList>> log;

    void SetUp() override {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) pixels[std::size_t(r * kCols + c)] = r >= 24 ? 220.0f : 30.0f;
        image->setImage(pixels.data(), kRows, kCols, plotkit::Levels{0, 255});
        plot->setAspectLocked(true);
        plot->invertY(true);
        plot->hideAxis("left");
        plot->hideAxis("bottom");
        widget.addItem(plot);
        widget.resize(640, 480);
        widget.show();
        // The image is added after the widget is shown. set_curve, plot and autoRange then draw
        // the three boundaries and fit the view.
        plot->set_added_items(image);
        std::vector<std::vector<double>> curves = {std::vector<double>(kCols, 10.0),
                                                   std::vector<double>(kCols, 20.0),
                                                   std::vector<double>(kCols, 34.0)};
        std::vector<CurveStyle> styles(3);
        plot->set_curve(curves, styles);
        plot->plot();
        plot->autoRange();
        QObject::connect(plot, &CurveEditorPlot::sigCurveChanged, [this](int i, const QList<double>& c) {
            log.push_back({"curve", {i, QVariant::fromValue(c)}});
        });
        QObject::connect(plot, &CurveEditorPlot::sigControlPointChanged, [this](int i, const QList<int>& b) {
            log.push_back({"range", {i, QVariant::fromValue(b)}});
        });
    }
    // Pixel (row r, column c) centre in data coordinates.
    static QPointF at(double col, double row) { return {col + 0.5, row + 0.5}; }
    QList<double> editedCurve() const { return log.at(0).second.at(1).value<QList<double>>(); }
    QList<int> editedRange() const { return log.at(1).second.at(1).value<QList<int>>(); }
};

}  // namespace

// The press lands on boundary 1 (row 20) at column 10, and the release is at column 30, row 26.
// Column 30 ends near 26, not 26.5, so a position inside a pixel counts as that pixel's row. The
// line gives column 20 the value 20 + 6 × 10 / 20 = 23. The range is [10, 31), columns 9 and 31
// keep 20, and the stored curve equals the emitted one.
TEST_F(EditorFixture, LinerDrawsAStraightStretchFromTheBoundaryToTheRelease) {
    plot->setEditorType("Liner");
    plottest::drag(widget, *plot, at(10, 20), at(30, 26));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].first, "curve");
    EXPECT_EQ(log[1].first, "range");
    EXPECT_EQ(log[0].second.at(0).toInt(), 1);
    EXPECT_EQ(log[1].second.at(0).toInt(), 1);
    EXPECT_EQ(editedRange(), (QList<int>{10, 31}));
    const QList<double> c = editedCurve();
    ASSERT_EQ(c.size(), kCols);
    EXPECT_DOUBLE_EQ(c[9], 20.0);
    EXPECT_DOUBLE_EQ(c[10], 20.0);
    EXPECT_NEAR(c[20], 23.0, 0.3);
    EXPECT_NEAR(c[30], 26.0, 0.3);
    EXPECT_DOUBLE_EQ(c[31], 20.0);
    EXPECT_EQ(plot->curves()[1], std::vector<double>(c.begin(), c.end()));
}

// Between the press at row 20 and the release at row 24, the wire leaves the straight line. From
// column 16 to 35 it keeps near 23.5, the border of dark row 23 and bright row 24. Columns 8 to 40
// are written, giving [8, 41).
TEST_F(EditorFixture, LivewireSnapsToTheImageEdge) {
    plot->setEditorType("Livewire");
    plottest::drag(widget, *plot, at(8, 20), at(40, 24));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].second.at(0).toInt(), 1);
    EXPECT_EQ(editedRange(), (QList<int>{8, 41}));
    const QList<double> c = editedCurve();
    EXPECT_DOUBLE_EQ(c[8], 20.0);
    EXPECT_NEAR(c[40], 24.0, 0.5);
    for (int col = 16; col < 36; ++col) EXPECT_NEAR(c[col], 23.5, 0.5) << "column " << col;
    EXPECT_DOUBLE_EQ(c[41], 20.0);
}

// The first click only selects boundary 2 (row 34) and emits nothing. Dragging its third anchor
// down to row 40 then rewrites from the previous anchor to the next, giving [anchors[1],
// anchors[3] + 1). Both neighbours and the column past them keep 34.
TEST_F(EditorFixture, AnchorsSelectABoundaryThenDragAControlPoint) {
    plot->setEditorType("Anchors");
    plottest::click(widget, *plot, at(5, 34));
    ASSERT_EQ(plot->selectedCurve(), 2);
    ASSERT_TRUE(log.empty());
    const auto& anchors = plot->anchors();
    ASSERT_GE(anchors.size(), 4u);
    const std::size_t a = anchors[2];
    plottest::drag(widget, *plot, at(double(a), 34), at(double(a), 40));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].second.at(0).toInt(), 2);
    EXPECT_EQ(editedRange(), (QList<int>{int(anchors[1]), int(anchors[3]) + 1}));
    const QList<double> c = editedCurve();
    EXPECT_NEAR(c[int(a)], 40.0, 0.3);
    EXPECT_DOUBLE_EQ(c[int(anchors[1])], 34.0);
    EXPECT_DOUBLE_EQ(c[int(anchors[3])], 34.0);
    EXPECT_DOUBLE_EQ(c[int(anchors[3]) + 1], 34.0);
}

// None of these cases may emit. No editor is set; or the press falls between boundaries 10 and 20
// and pans; or the editor menu is off; or Anchors has no boundary selected. The log is cleared
// after each case so a failure names its own case.
TEST_F(EditorFixture, NoEditWithoutAnEditorOrOffTheCurvesOrWithTheMenuOff) {
    struct Case {
        const char* type;
        bool menu;
        QPointF from, to;
    };
    const Case cases[] = {
        {"None", true, at(10, 20), at(30, 26)},
        {"Liner", true, at(10, 15), at(30, 26)},  // pressed between boundaries: pans instead
        {"Liner", false, at(10, 20), at(30, 26)},
        {"Anchors", true, at(10, 20), at(10, 28)},  // no boundary selected yet
    };
    for (const Case& c : cases) {
        plot->setEnableEditorMenu(c.menu);
        plot->setEditorType(c.type);
        plottest::drag(widget, *plot, c.from, c.to);
        EXPECT_TRUE(log.empty()) << c.type << " menu " << c.menu;
        log.clear();
    }
}

// Curve 1 is hidden but keeps index 1, and curve 0 takes the dash style and colour through its
// pen. The press on hidden row 20 edits nothing and pans. autoRange restores the view so the next
// press at row 34 hits curve 2, which reports index 2.
TEST_F(EditorFixture, HiddenCurvesKeepTheirIndexAndCannotBePicked) {
    std::vector<CurveStyle> styles(3);
    styles[1].is_visible = false;
    styles[0].style = Qt::DashLine;
    styles[0].color = QColor(1, 2, 3, 4);
    plot->set_curve(plot->curves(), styles);
    plot->plot();
    EXPECT_FALSE(plot->curveItem(1)->isVisible());
    EXPECT_TRUE(plot->curveItem(2)->isVisible());
    EXPECT_EQ(plot->curveItem(0)->pen().style(), Qt::DashLine);
    EXPECT_EQ(plot->curveItem(0)->pen().color(), QColor(1, 2, 3, 4));
    plot->setEditorType("Liner");
    plottest::drag(widget, *plot, at(10, 20), at(30, 26));
    EXPECT_TRUE(log.empty());
    plot->autoRange();  // the missed press panned the view
    plottest::drag(widget, *plot, at(10, 34), at(20, 30));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].second.at(0).toInt(), 2);
}

// Choosing a type from code emits no signal. Triggering the menu action emits once, in lower case,
// while editorType() keeps the capitalised name. An unknown name throws and leaves the type as it
// was. Turning the menu off hides its action.
TEST_F(EditorFixture, EditorMenuReportsItsChoiceInLowerCase) {
    QSignalSpy spy(plot, &CurveEditorPlot::sigCurveEditorTypeChanged);
    plot->setEditorType("Anchors");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(plot->editorType(), "Anchors");
    QAction* livewire = nullptr;
    for (QAction* a : plot->editorMenu()->actions())
        if (a->text() == "Livewire") livewire = a;
    ASSERT_NE(livewire, nullptr);
    livewire->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "livewire");
    EXPECT_EQ(plot->editorType(), "Livewire");
    EXPECT_THROW(plot->setEditorType("Lasso"), std::invalid_argument);
    EXPECT_EQ(plot->editorType(), "Livewire");
    plot->setEnableEditorMenu(false);
    EXPECT_FALSE(plot->editorMenu()->menuAction()->isVisible());
}

// After clear, the curve list is empty, curveItem(0) returns null and the region is gone, but the
// image stays in the widget's scene. Passing the same image again must not list it twice.
TEST_F(EditorFixture, ClearRemovesCurvesAndRegionButKeepsTheImages) {
    plot->set_roi({12, 30});
    plot->plot();
    ASSERT_TRUE(plot->roi().has_value());
    plot->clear();
    EXPECT_TRUE(plot->curves().empty());
    EXPECT_EQ(plot->curveItem(0), nullptr);
    EXPECT_FALSE(plot->roi().has_value());
    EXPECT_EQ(image->scene(), widget.scene());
    plot->set_added_items(image);  // already there: not added twice
    const auto& items = plot->getViewBox()->addedItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), image), 1);
}

// A region-of-interest line and a boundary of the same depth lie on one row of
// the picture: both run through that row's centre.
TEST_F(EditorFixture, RegionLinesRunWhereCurvesOfTheSameDepthRun) {
    // Region rows 10 and 34 give two visible infinite lines. Each sits at the y of the curve of
    // the same depth, which is row + 0.5 (10.5 for row 10), while roi() still returns the rows as
    // set.
    plot->set_roi({10, 34});
    plot->plot();
    std::vector<double> lines;
    for (QGraphicsItem* item : plot->getViewBox()->addedItems())
        if (auto* line = dynamic_cast<plotkit::InfiniteLine*>(item); line && line->isVisible())
            lines.push_back(line->value());
    ASSERT_EQ(lines.size(), 2u);
    std::sort(lines.begin(), lines.end());
    // Curves 0 and 2 hold depths 10 and 34.
    EXPECT_EQ(lines[0], plot->curveItem(0)->yData().front());
    EXPECT_EQ(lines[1], plot->curveItem(2)->yData().front());
    EXPECT_EQ(lines[0], at(0, 10).y());
    EXPECT_EQ(plot->roi(), (std::array<double, 2>{10, 34}));  // the rows themselves, as set
}

TEST_F(EditorFixture, BadCurveListsAreRejectedAndLoseNothing) {
    // A curve without a style and a style with the connect mode "pairs" both throw, and the three
    // curves from SetUp survive.
    EXPECT_THROW(plot->set_curve({{1.0}}, {}), std::invalid_argument);
    CurveStyle bad;
    bad.connect = "pairs";
    EXPECT_THROW(plot->set_curve({{1.0}}, {bad}), std::invalid_argument);
    EXPECT_EQ(plot->curves().size(), 3u);
}
