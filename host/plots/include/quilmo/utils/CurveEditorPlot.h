#pragma once
// The B-frame plot of the host: an image (given from outside) with the layer
// boundaries drawn over it, the region of interest, and curve editing with the
// mouse. Editor types: "None" (no editing), "Liner" (a drag from a point on a
// boundary draws a straight stretch to the release point), "Livewire" (the same
// drag follows the strongest vertical intensity edge of the image), "Anchors"
// (click a boundary to show its control points, drag one to move it; the
// boundary is re-interpolated between its neighbours).
//
// Coordinates: a curve value r at column c is drawn through the centre of pixel
// (row r, column c) of the image, i.e. at (c + 0.5, r + 0.5).

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plotkit/PlotItem.h"
#include "quilmo/Array.h"
#include "quilmo/OrderedMap.h"

class QMenu;
class QActionGroup;

namespace plotkit {
class PlotCurveItem;
class InfiniteLine;
class ImageItem;
}  // namespace plotkit

namespace quilmo::utils {

// How one boundary is drawn.
struct CurveStyle {
    QColor color{255, 255, 255};
    double width = 3;                  // screen pixels
    Qt::PenStyle style = Qt::SolidLine;
    QString connect = QStringLiteral("finite");  // "finite" or "all"
    bool is_visible = true;
};

enum class EditorType { None, Liner, Livewire, Anchors };

// "None", "Liner", "Livewire", "Anchors"; parsing ignores letter case and throws
// std::invalid_argument for any other text.
QString editorTypeText(EditorType type);
EditorType parseEditorType(const QString& text);

using BoundaryCurves = OrderedMap<std::string, Curve>;

class CurveEditorPlot : public plotkit::PlotItem {
    Q_OBJECT
public:
    explicit CurveEditorPlot(QWidget* parentWindow = nullptr, bool enableEditorMenu = true,
                             QGraphicsItem* parent = nullptr);
    ~CurveEditorPlot() override;

    // Items (images) shown under the curves. They are added to the plot when new
    // and stay through plot() and clear(); like every plot item they are deleted
    // with the plot.
    void set_added_items(const std::vector<QGraphicsItem*>& items);
    void set_added_items(QGraphicsItem* item);

    // The displayed volume (frames x depth x columns); kept for the editors.
    void setVolumeData(ArrayPtr volume);
    ArrayPtr volumeData() const { return volume_; }

    // Curves (one depth per column, displayed rows) and their styles, position by
    // position; takes effect at plot(). Throws std::invalid_argument when the two
    // lists differ in length or a connect text is unknown.
    void set_curve(std::vector<std::vector<double>> curves, std::vector<CurveStyle> styles);
    // Every boundary of every frame of the current record (shared, not copied).
    void setVolumeGCurves(std::shared_ptr<const BoundaryCurves> curves);
    std::shared_ptr<const BoundaryCurves> volumeGCurves() const { return gCurves_; }
    // Region of interest: top and bottom depth rows, drawn as two lines through
    // the centres of those rows (where a curve of the same depth runs).
    void set_roi(std::array<double, 2> roi);

    // Draws what was set.
    void plot();
    // Removes the curves, the region of interest and any edit in progress; the
    // added items stay.
    void clear() override;

    // Throws std::invalid_argument for an unknown text; emits nothing.
    void setEditorType(const QString& type);
    QString editorType() const { return editorTypeText(editorType_); }
    // The editor menu in the plot's context menu. Editing needs it enabled.
    void setEnableEditorMenu(bool enable);
    bool isEditorMenuEnabled() const { return editorMenuEnabled_; }
    QMenu* editorMenu() const { return editorMenu_; }

    QWidget* parentWindow() const { return parentWindow_; }
    const std::vector<std::vector<double>>& curves() const { return curves_; }
    // The drawn item of curve i, or nullptr before plot().
    plotkit::PlotCurveItem* curveItem(std::size_t i) const;
    std::optional<std::array<double, 2>> roi() const { return roi_; }
    // Control-point columns of the curve selected for the anchor editor.
    std::optional<int> selectedCurve() const { return selected_; }
    const std::vector<std::size_t>& anchors() const { return anchors_; }

signals:
    // An edit of curve `index` is done: the whole edited curve, displayed rows.
    void sigCurveChanged(int index, const QList<double>& curve);
    // Right after sigCurveChanged: the first column and the end column (excluded) of the edit.
    void sigControlPointChanged(int index, const QList<int>& bounds);
    // The user chose an editor type in the plot's menu, in lower case.
    void sigCurveEditorTypeChanged(const QString& type);

private:
    class EditLayer;
    friend class EditLayer;

    bool editingActive() const;
    std::optional<int> curveNear(const QPointF& pos) const;
    void beginEdit(const QPointF& pos);
    void moveEdit(const QPointF& pos);
    void finishEdit();
    void showCurve(std::size_t i, const std::vector<double>& values);
    void selectCurve(std::optional<int> index);
    double pickTolerance() const;
    plotkit::ImageItem* editImage() const;

    QPointer<QWidget> parentWindow_;
    std::vector<QGraphicsItem*> addedItems_;
    ArrayPtr volume_;
    std::shared_ptr<const BoundaryCurves> gCurves_;
    std::vector<std::vector<double>> curves_;
    std::vector<CurveStyle> styles_;
    std::vector<plotkit::PlotCurveItem*> curveItems_;
    std::optional<std::array<double, 2>> roi_;
    plotkit::InfiniteLine* roiLines_[2] = {nullptr, nullptr};
    EditLayer* layer_;

    EditorType editorType_ = EditorType::None;
    bool editorMenuEnabled_;
    QMenu* editorMenu_;
    QActionGroup* editorActions_;

    // Edit in progress.
    std::optional<int> editing_;
    std::vector<double> original_;
    std::vector<double> working_;
    long startCol_ = 0;
    double startRow_ = 0;
    std::size_t anchorIndex_ = 0;
    std::size_t editFirst_ = 0, editEnd_ = 0;
    std::optional<int> selected_;
    std::vector<std::size_t> anchors_;
};

}  // namespace quilmo::utils
