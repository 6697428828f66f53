/*
 * Implements the B-frame plot. Added images, curves and region lines live in the view box at fixed
 * z levels, and an EditLayer on top turns left-button presses, moves and releases into beginEdit,
 * moveEdit and finishEdit. An edit copies the picked curve into original_ and working_, then
 * rebuilds working_ from original_ on every move with the curve_editing tool of the current editor
 * type. The result is shown but not stored; only finishEdit writes it into curves_ and emits the
 * change signals. Changing the tool or disabling the menu redraws original_ and drops the edit.
 * The anchor editor first selects a curve, which computes anchors_, and then drags one of its
 * control points.
 */
#include "quilmo/utils/CurveEditorPlot.h"

#include <QActionGroup>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "plotkit/GraphicsObject.h"
#include "plotkit/ImageItem.h"
#include "plotkit/InfiniteLine.h"
#include "plotkit/PlotCurveItem.h"
#include "quilmo/utils/CurveEditing.h"

namespace quilmo::utils {

namespace ce = curve_editing;

namespace {

// Both sizes are in screen pixels and are turned into data units through the view's pixel size, so
// picking feels the same at any zoom.
constexpr double kPickPixels = 6.0;    // how near a press must be to a curve or a control point
constexpr double kAnchorPixels = 3.5;  // half size of a drawn control point
// Images lie under the curves, the curves under the region lines, and the edit layer above all of
// them, so its presses come first.
constexpr qreal kImageZ = 0, kCurveZ = 10, kRoiZ = 20, kLayerZ = 1000;

const EditorType kTypes[] = {EditorType::None, EditorType::Liner, EditorType::Livewire, EditorType::Anchors};

// Called by set_curve only to reject unknown text before anything changes, and by plot() to apply
// the mode.
plotkit::PlotCurveItem::Connect parseConnect(const QString& text) {
    if (text == QLatin1String("finite")) return plotkit::PlotCurveItem::Connect::Finite;
    if (text == QLatin1String("all")) return plotkit::PlotCurveItem::Connect::All;
    throw std::invalid_argument("unknown curve connect mode \"" + text.toStdString() + "\"");
}

}  // namespace

QString editorTypeText(EditorType type) {
    switch (type) {
    case EditorType::None: return QStringLiteral("None");
    case EditorType::Liner: return QStringLiteral("Liner");
    case EditorType::Livewire: return QStringLiteral("Livewire");
    case EditorType::Anchors: return QStringLiteral("Anchors");
    }
    // Reached only for a value outside the four enumerators.
    return QStringLiteral("None");
}

// Compares against the canonical text of each type, ignoring case, so "livewire" and "LIVEWIRE"
// both parse.
EditorType parseEditorType(const QString& text) {
    for (EditorType t : kTypes)
        if (text.compare(editorTypeText(t), Qt::CaseInsensitive) == 0) return t;
    throw std::invalid_argument("unknown editor type \"" + text.toStdString() +
                                "\"; expected None, Liner, Livewire or Anchors");
}

// Takes the mouse over the whole view while an editor is active, and draws the
// control points of the anchor editor.
class CurveEditorPlot::EditLayer : public plotkit::GraphicsObject {
public:
    explicit EditLayer(CurveEditorPlot* plot) : plot_(plot) {
        // Only left presses reach the layer; other buttons go to the items and view below.
        setAcceptedMouseButtons(Qt::LeftButton);
        setZValue(kLayerZ);
    }
    bool ignoreBounds() const override { return true; }
    void viewChanged() override {
        prepareGeometryChange();
        update();
    }
    // The layer covers exactly the visible view rectangle, so a press anywhere in the view reaches
    // it. viewChanged announces the geometry change because this rectangle follows panning and
    // zooming.
    QRectF boundingRect() const override {
        const plotkit::ViewBox* vb = viewBox();
        return vb ? vb->viewRect() : QRectF();
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        if (!plot_->selected_ || plot_->editorType_ != EditorType::Anchors || !viewBox()) return;
        // During a drag the working copy is drawn, so the squares follow the moving point.
        const auto& curve = plot_->editing_ ? plot_->working_ : plot_->curves_[std::size_t(*plot_->selected_)];
        const QSizeF px = viewBox()->viewPixelSize();
        // Half-sizes converted per axis from screen pixels to data units, so the squares keep
        // their screen size when the axes are scaled differently.
        const double w = kAnchorPixels * px.width(), h = kAnchorPixels * px.height();
        painter->setPen(QPen(Qt::black, 0));
        painter->setBrush(QColor(255, 255, 255, 220));
        for (std::size_t c : plot_->anchors_) {
            if (c >= curve.size() || !std::isfinite(curve[c])) continue;
            // Centred on the pixel centre of (row, column), where the curve itself is drawn.
            painter->drawRect(QRectF(c + 0.5 - w, curve[c] + 0.5 - h, 2 * w, 2 * h));
        }
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !plot_->editingActive()) {
            event->ignore();
            return;
        }
        plot_->beginEdit(event->pos());
        // The press is accepted only when an edit began or the anchor editor now has a selected
        // curve; otherwise it is ignored so the view below can use it. Under standard
        // QGraphicsScene rules, only the item that accepted the press receives the following moves
        // and the release.
        if (!plot_->editing_ && !(plot_->editorType_ == EditorType::Anchors && plot_->selected_)) {
            event->ignore();
            return;
        }
        event->accept();
    }
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override { plot_->moveEdit(event->pos()); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent*) override { plot_->finishEdit(); }

private:
    CurveEditorPlot* plot_;
};

// Builds one checkable action per editor type in an exclusive group inside the view box's menu.
// Choosing the type already set does nothing, so sigCurveEditorTypeChanged is emitted only for a
// real change, in lower case.
CurveEditorPlot::CurveEditorPlot(QWidget* parentWindow, bool enableEditorMenu, QGraphicsItem* parent)
    : plotkit::PlotItem(parent), parentWindow_(parentWindow), layer_(new EditLayer(this)),
      editorMenuEnabled_(enableEditorMenu) {
    getViewBox()->addItem(layer_, true);
    editorMenu_ = getViewBox()->menu()->addMenu(tr("Curve Editor"));
    editorActions_ = new QActionGroup(this);
    editorActions_->setExclusive(true);
    for (EditorType t : kTypes) {
        QAction* a = editorMenu_->addAction(editorTypeText(t));
        a->setCheckable(true);
        a->setChecked(t == editorType_);
        editorActions_->addAction(a);
        connect(a, &QAction::triggered, this, [this, t] {
            if (t == editorType_) return;
            setEditorType(editorTypeText(t));
            emit sigCurveEditorTypeChanged(editorTypeText(t).toLower());
        });
    }
    // The menu is always built and only hidden, so setEnableEditorMenu can show it later.
    editorMenu_->menuAction()->setVisible(editorMenuEnabled_);
}

CurveEditorPlot::~CurveEditorPlot() = default;

void CurveEditorPlot::set_added_items(const std::vector<QGraphicsItem*>& items) {
    for (QGraphicsItem* item : items) {
        // Null items and items already added are skipped, so repeated calls with the same images
        // add each only once; items left out of a later call are not removed.
        if (!item || std::find(addedItems_.begin(), addedItems_.end(), item) != addedItems_.end()) continue;
        addedItems_.push_back(item);
        item->setZValue(kImageZ);
        getViewBox()->addItem(item);
    }
}

void CurveEditorPlot::set_added_items(QGraphicsItem* item) { set_added_items(std::vector<QGraphicsItem*>{item}); }

void CurveEditorPlot::setVolumeData(ArrayPtr volume) { volume_ = std::move(volume); }

void CurveEditorPlot::set_curve(std::vector<std::vector<double>> curves, std::vector<CurveStyle> styles) {
    // Both checks run before any member changes, so a throw leaves the previous curves, styles and
    // selection as they were.
    if (curves.size() != styles.size())
        throw std::invalid_argument("set_curve: " + std::to_string(curves.size()) + " curves but " +
                                    std::to_string(styles.size()) + " styles");
    for (const CurveStyle& s : styles) parseConnect(s.connect);
    // Only the drag state is dropped; the drawn items keep their old data until plot() runs.
    editing_.reset();  // new curves replace whatever was being dragged
    curves_ = std::move(curves);
    styles_ = std::move(styles);
    // A selection still in range is kept, and its control points are recomputed for the new curve.
    if (selected_ && std::size_t(*selected_) >= curves_.size()) selectCurve(std::nullopt);
    else if (selected_) selectCurve(selected_);
}

void CurveEditorPlot::setVolumeGCurves(std::shared_ptr<const BoundaryCurves> curves) { gCurves_ = std::move(curves); }

void CurveEditorPlot::set_roi(std::array<double, 2> roi) { roi_ = roi; }

// Shifts both axes by half a pixel to pixel centres. Non-finite values are passed through, and the
// curve's connect mode decides how gaps are drawn.
void CurveEditorPlot::showCurve(std::size_t i, const std::vector<double>& values) {
    std::vector<double> x(values.size()), y(values.size());
    for (std::size_t c = 0; c < values.size(); ++c) {
        x[c] = double(c) + 0.5;
        y[c] = values[c] + 0.5;
    }
    curveItems_[i]->setData(std::move(x), std::move(y));
}

void CurveEditorPlot::plot() {
    // Reuses drawn items by position, deleting surplus ones from the end and creating missing
    // ones, so curveItems_ ends with one item per curve.
    while (curveItems_.size() > curves_.size()) {
        plotkit::PlotCurveItem* item = curveItems_.back();
        curveItems_.pop_back();
        getViewBox()->removeItem(item);
        delete item;
    }
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        if (i == curveItems_.size()) {
            auto* item = new plotkit::PlotCurveItem;
            item->setZValue(kCurveZ);
            getViewBox()->addItem(item, true);
            curveItems_.push_back(item);
        }
        const CurveStyle& s = styles_[i];
        QPen pen(s.color, s.width, s.style);
        pen.setCosmetic(true);
        curveItems_[i]->setPen(pen);
        curveItems_[i]->setConnect(parseConnect(s.connect));
        showCurve(i, curves_[i]);
        curveItems_[i]->setVisible(s.is_visible);
    }
    for (int k = 0; k < 2; ++k) {
        // Without a region the lines are only hidden and kept for the next plot().
        if (!roi_) {
            if (roiLines_[k]) roiLines_[k]->setVisible(false);
            continue;
        }
        if (!roiLines_[k]) {
            roiLines_[k] = new plotkit::InfiniteLine(0.0, 0, false);
            QPen pen(QColor(255, 255, 0, 200), 1, Qt::DashLine);
            roiLines_[k]->setPen(pen);
            roiLines_[k]->setZValue(kRoiZ);
            getViewBox()->addItem(roiLines_[k], true);
        }
        // Through the row's centre, where a curve of the same depth runs.
        roiLines_[k]->setValue((*roi_)[std::size_t(k)] + 0.5);
        roiLines_[k]->setVisible(true);
    }
    layer_->update();
}

void CurveEditorPlot::clear() {
    // Dropped without a redraw, because the curve items are deleted right after.
    editing_.reset();
    selectCurve(std::nullopt);
    for (plotkit::PlotCurveItem* item : curveItems_) {
        getViewBox()->removeItem(item);
        delete item;
    }
    curveItems_.clear();
    for (auto*& line : roiLines_) {
        if (!line) continue;
        getViewBox()->removeItem(line);
        delete line;
        line = nullptr;
    }
    curves_.clear();
    styles_.clear();
    roi_.reset();
    // volume_ and the added items are kept.
    gCurves_.reset();
}

plotkit::PlotCurveItem* CurveEditorPlot::curveItem(std::size_t i) const {
    return i < curveItems_.size() ? curveItems_[i] : nullptr;
}

void CurveEditorPlot::setEditorType(const QString& type) {
    // Parsed first, so an unknown text throws before the edit, type or menu change.
    const EditorType t = parseEditorType(type);
    if (editing_) {
        // A half-done edit is dropped, not committed under another tool.
        showCurve(std::size_t(*editing_), original_);
        editing_.reset();
    }
    editorType_ = t;
    // Qt's setChecked does not emit triggered, so syncing the menu here sends no
    // sigCurveEditorTypeChanged.
    for (QAction* a : editorActions_->actions()) a->setChecked(a->text() == editorTypeText(t));
    // A selection and its control points are used only by the anchor editor.
    if (t != EditorType::Anchors) selectCurve(std::nullopt);
    layer_->update();
}

void CurveEditorPlot::setEnableEditorMenu(bool enable) {
    editorMenuEnabled_ = enable;
    editorMenu_->menuAction()->setVisible(enable);
    if (!enable) {
        if (editing_) {
            showCurve(std::size_t(*editing_), original_);
            editing_.reset();
        }
        selectCurve(std::nullopt);
    }
}

// Also requires plot() to have drawn the current curves, since the edit shows its result through
// curveItems_.
bool CurveEditorPlot::editingActive() const {
    return editorMenuEnabled_ && editorType_ != EditorType::None && !curves_.empty() &&
           curveItems_.size() == curves_.size();
}

// Six screen pixels in data rows, never under one row. For example, at 0.25 rows per pixel it is
// 1.5 rows; at 0.1 it is raised to 1.
double CurveEditorPlot::pickTolerance() const {
    return std::max(1.0, kPickPixels * getViewBox()->viewPixelSize().height());
}

// Looks only at the column under the pointer and keeps the visible curve whose pixel centre is
// nearest vertically within the tolerance. Because the test is <=, a tie goes to the later curve.
std::optional<int> CurveEditorPlot::curveNear(const QPointF& pos) const {
    const long col = long(std::floor(pos.x()));
    const double tol = pickTolerance();
    std::optional<int> best;
    double bestDist = tol;
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        if (!styles_[i].is_visible || col < 0 || col >= long(curves_[i].size())) continue;
        const double v = curves_[i][std::size_t(col)];
        if (!std::isfinite(v)) continue;
        const double d = std::abs(v + 0.5 - pos.y());
        if (d <= bestDist) {
            bestDist = d;
            best = int(i);
        }
    }
    return best;
}

// The first added ImageItem with grey data; livewire edits and the row clamp in moveEdit use it.
plotkit::ImageItem* CurveEditorPlot::editImage() const {
    for (QGraphicsItem* item : addedItems_)
        if (auto* image = dynamic_cast<plotkit::ImageItem*>(item); image && !image->grayData().empty()) return image;
    return nullptr;
}

void CurveEditorPlot::selectCurve(std::optional<int> index) {
    selected_ = index;
    anchors_.clear();
    if (index) {
        const auto& c = curves_[std::size_t(*index)];
        // Spacing grows with the curve length: 512 columns give 32, and anything under 128 columns
        // gives 8.
        anchors_ = ce::anchorColumns(c, std::max<std::size_t>(8, c.size() / 16));
    }
    layer_->update();
}

void CurveEditorPlot::beginEdit(const QPointF& pos) {
    editing_.reset();
    if (editorType_ == EditorType::Anchors) {
        if (selected_) {
            // A press on a control point of the selected curve starts dragging it.
            const auto& curve = curves_[std::size_t(*selected_)];
            const QSizeF px = getViewBox()->viewPixelSize();
            // Each axis gets its own tolerance of six screen pixels, never under half a data unit.
            const double tx = std::max(0.5, kPickPixels * px.width()), ty = std::max(0.5, kPickPixels * px.height());
            for (std::size_t k = 0; k < anchors_.size(); ++k) {
                const std::size_t c = anchors_[k];
                if (std::abs(pos.x() - (c + 0.5)) <= tx && std::abs(pos.y() - (curve[c] + 0.5)) <= ty) {
                    editing_ = selected_;
                    original_ = working_ = curve;
                    anchorIndex_ = k;
                    // An empty range means a release without any move commits nothing.
                    editFirst_ = editEnd_ = 0;
                    return;
                }
            }
        }
        // A press off the control points selects the curve near it, or clears the selection when
        // none is near.
        selectCurve(curveNear(pos));
        return;
    }
    const std::optional<int> idx = curveNear(pos);
    if (!idx) return;
    editing_ = idx;
    original_ = working_ = curves_[std::size_t(*idx)];
    // Clamped into the curve so that reading the start row below stays in range.
    startCol_ = std::clamp(long(std::floor(pos.x())), 0L, long(original_.size()) - 1);
    // The stretch starts on the curve itself, so the edit joins it without a step.
    startRow_ = original_[std::size_t(startCol_)];
    editFirst_ = editEnd_ = 0;
}

void CurveEditorPlot::moveEdit(const QPointF& pos) {
    if (!editing_) return;
    // Every move restarts from original_, so the edit depends only on the start point and the
    // current pointer, not on the path of the drag.
    const long col = std::clamp(long(std::floor(pos.x())), 0L, long(original_.size()) - 1);
    double row = pos.y() - 0.5;
    const plotkit::ImageItem* image = editImage();
    // With an image, the row is clamped to its rows. Without one, the upper bound is the row
    // itself, so only rows below 0 are clamped.
    row = std::clamp(row, 0.0, image ? double(image->height() - 1) : std::max(0.0, row));
    working_ = original_;
    ce::ColumnRange range;
    switch (editorType_) {
    case EditorType::Liner: range = ce::drawStraight(working_, startCol_, startRow_, col, row); break;
    case EditorType::Livewire: {
        ce::GrayImage gray;
        // GrayImage wants rows x cols row-major, hence height before width; without an image
        // drawLivewire draws the straight line.
        if (image) gray = {image->grayData().data(), image->height(), image->width()};
        range = ce::drawLivewire(working_, gray, startCol_, startRow_, col, row);
        break;
    }
    case EditorType::Anchors: range = ce::moveAnchor(working_, anchors_, anchorIndex_, row); break;
    // Not reached while editingActive() holds, because that excludes None.
    case EditorType::None: return;
    }
    editFirst_ = range.first;
    editEnd_ = range.end;
    showCurve(std::size_t(*editing_), working_);
    layer_->update();
}

void CurveEditorPlot::finishEdit() {
    if (!editing_) return;
    const int idx = *editing_;
    editing_.reset();
    // A drag that wrote nothing or left the curve as it was only restores the display and emits
    // nothing.
    if (editEnd_ <= editFirst_ || working_ == original_) {
        showCurve(std::size_t(idx), original_);
        return;
    }
    curves_[std::size_t(idx)] = working_;
    layer_->update();
    // The curve first, then its range: a listener of the range sees the edit stored.
    emit sigCurveChanged(idx, QList<double>(working_.begin(), working_.end()));
    emit sigControlPointChanged(idx, QList<int>{int(editFirst_), int(editEnd_)});
}

}  // namespace quilmo::utils
