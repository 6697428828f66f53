// Drawing of the layer segmentation view: the one refresh with its fixed order
// of steps, the volume hand-over cache, the browse redraw, the B-frame images
// and their boundary curves.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include "LamivorRenderPass.h"
#include "ViewRendering.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorButton.h"
#include "plotkit/ImageItem.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "ui_Tovaril.h"

namespace lamivor {

int frame_number(const LamivorHost* host) {
    if (!host) return 1;
    const QSpinBox* box = host->hostForm().spinBox_frameIdx;
    return box ? box->value() : 1;
}

bool flatten_shown(const LamivorHost* host) {
    if (!host) return false;
    const QComboBox* box = host->hostForm().comboBox_flatten;
    return box && box->currentText() != QLatin1String("None");
}

}  // namespace lamivor

namespace {

bool octa_shown(const LamivorHost* host) {
    const QCheckBox* box = host ? host->hostForm().checkBox_OCTA : nullptr;
    return box && box->isChecked();
}

void show_grey(plotkit::ImageItem* item, const quilmo::Array& image) {
    item->setImage(image.data(), int(image.shape()[0]), int(image.shape()[1]), plotkit::Levels{0.0, 255.0});
}

// True when `marked` was taken from the very object `record` (or neither holds
// one). Ownership is compared, so a record gone since is never the one shown.
bool same_record(const std::weak_ptr<quilmo::CurveData>& marked, const quilmo::CurveDataPtr& record) {
    return !marked.owner_before(record) && !record.owner_before(marked);
}

// The curves of a plot share the record's own boundary map (no copy).
std::shared_ptr<const quilmo::utils::BoundaryCurves> record_curves(const quilmo::CurveDataPtr& record) {
    return std::shared_ptr<const quilmo::utils::BoundaryCurves>(record, &record->curves);
}

}  // namespace

void Lamivor::_refreshGUI(const UpdateUIItems& updateItems, bool browse_mode) {
    RenderPass pass;
    pass.oct_cmp_low = ui->doubleSpinBox_bframeB_cmbar_low->value() * 255;
    pass.oct_cmp_high = ui->doubleSpinBox_bframeB_cmbar_high->value() * 255;
    pass.octa_cmp_low = ui->doubleSpinBox_bframeA_cmbar_low->value() * 255;
    pass.octa_cmp_high = ui->doubleSpinBox_bframeA_cmbar_high->value() * 255;
    std::tie(pass.oct_data, pass.octa_data) = _getOctVolumeData();
    _ensureVolumeDataOnPlots(pass.oct_data);
    pass.curve_data = parentWindow ? parentWindow->gCurve_data : nullptr;
    // Key samples belong to the record they were marked on. Once the main
    // window shows another record (a new segmentation, another transform, an
    // AI run) they mark nothing of it, so they go now and the overlay shows it,
    // rather than lingering until the next edit silently drops them.
    const bool marksOfAnotherRecord = interp_key_curve_ranges && !same_record(_interp_masks_record, pass.curve_data);
    if (marksOfAnotherRecord) {
        interp_key_curve_ranges.reset();
        _interp_masks_record.reset();
        _reset_interp_masks();
    }

    // The order is fixed: the right fast-scan image reuses the left one, and the
    // en-face image sets the square display that the indicator then uses.
    if (updateItems.bframeA_oct) _drawBframeAImage(pass);
    if (updateItems.bframeA_octa) _drawBframeAOcta(pass);
    if (updateItems.bframeA_curve) _drawBframeACurves(pass);
    if (updateItems.bframeB_oct) _drawBframeBImage(pass);
    if (updateItems.bframeB_curve) _drawBframeBCurves(pass);
    if (updateItems.enfaceA_img) _drawEnfaceImage(pass);
    if (updateItems.enfaceA_interp || marksOfAnotherRecord) _drawEnfaceInterp(pass);
    if (updateItems.enfaceA_indicators) _drawEnfaceIndicator(pass, browse_mode);
    if (updateItems.enfaceB_img) _draw3dSurfaces(pass);
}

std::pair<quilmo::ArrayPtr, quilmo::ArrayPtr> Lamivor::_getOctVolumeData() const {
    if (!parentWindow) return {};
    if (lamivor::flatten_shown(parentWindow)) return {parentWindow->oct_data_flatten, parentWindow->octa_data_flatten};
    return {parentWindow->oct_data, parentWindow->octa_data};
}

void Lamivor::_ensureVolumeDataOnPlots(const quilmo::ArrayPtr& oct_data) {
    const lamivor::VolumeKey volume_key(oct_data);
    if (volume_key == _cached_volume_key) return;
    // Without a volume the plots get an empty one, made anew each time.
    const quilmo::ArrayPtr handed = oct_data ? oct_data : quilmo::make_array(quilmo::Array::from_shape({0, 0, 0}));
    bframe_plot_a->setVolumeData(handed);
    bframe_plot_b->setVolumeData(handed);
    // Kept only once both plots hold the volume, so a failed hand-over is tried again.
    _cached_volume_key = volume_key;
}

void Lamivor::_invalidateVolumeCache() {
    _cached_volume_key = lamivor::VolumeKey();
    _cached_octa_cmap.reset();
    _cached_octa_lut.reset();
    _last_browse_frame_idx = -1;
}

void Lamivor::_refreshBrowseFrame() {
    const int frame_idx = lamivor::frame_number(parentWindow) - 1;
    if (frame_idx == _last_browse_frame_idx) return;
    _last_browse_frame_idx = frame_idx;
    _refreshGUI({.bframeA_oct = true, .bframeA_curve = true, .bframeB_oct = true,
                 .bframeA_octa = octa_shown(parentWindow), .bframeB_curve = true, .enfaceA_indicators = true},
                true);
}

void Lamivor::_drawBframeAImage(RenderPass& pass) {
    const int f = lamivor::frame_number(parentWindow) - 1;
    if (pass.oct_data && lamivor::fast_scan_image(*pass.oct_data, f, pass.oct_cmp_low, pass.oct_cmp_high, _bframeAImage)) {
        pass.oct_a = &_bframeAImage;
        show_grey(imgItem_bframe_oct_a, _bframeAImage);
    } else {
        imgItem_bframe_oct_a->clear();
    }
}

void Lamivor::_drawBframeAOcta(RenderPass& pass) {
    const int f = lamivor::frame_number(parentWindow) - 1;
    // An OCTA volume with fewer frames than the OCT volume has nothing to show at the last ones.
    if (!pass.octa_data || !octa_shown(parentWindow) ||
        !lamivor::fast_scan_image(*pass.octa_data, f, pass.octa_cmp_low, pass.octa_cmp_high, _octaImage)) {
        imgItem_bframe_octa_a->clear();
        return;
    }
    const plotkit::ColorMapPtr cmap = bframeA_cmpbar->colorMap();
    if (cmap != _cached_octa_cmap) {
        _cached_octa_cmap = cmap;
        _cached_octa_lut = cmap->getLookupTable(256);
    }
    QImage& overlay = _octaOverlays[_nextOctaOverlay];
    _nextOctaOverlay = 1 - _nextOctaOverlay;
    lamivor::octa_overlay_image(_octaImage, *_cached_octa_lut, overlay);
    imgItem_bframe_octa_a->setImage(overlay);
}

void Lamivor::_drawBframeBImage(RenderPass& pass) {
    const int f = lamivor::frame_number(parentWindow) - 1;
    const bool fast = bframe_b_type == QLatin1String("Fast");
    const quilmo::Array* oct_b = nullptr;
    if (pass.oct_data && fast && pass.oct_a) {
        oct_b = pass.oct_a;  // the left image of this refresh: one B-frame is scaled once
    } else if (pass.oct_data && fast) {
        if (lamivor::fast_scan_image(*pass.oct_data, f, pass.oct_cmp_low, pass.oct_cmp_high, _bframeBImage))
            oct_b = &_bframeBImage;
    } else if (pass.oct_data) {
        // The frame index serves as the column; past the last column there is no cross-section.
        if (lamivor::slow_scan_image(*pass.oct_data, f, pass.oct_cmp_low, pass.oct_cmp_high, _bframeBImage))
            oct_b = &_bframeBImage;
    }
    if (oct_b) show_grey(imgItem_bframe_oct_b, *oct_b);
    else imgItem_bframe_oct_b->clear();
}

std::vector<quilmo::utils::CurveStyle> Lamivor::_curveStyles(const quilmo::CurveData& record) const {
    std::vector<quilmo::utils::CurveStyle> styles;
    styles.reserve(record.curves.size());
    for (const auto& [key, curve] : record.curves) {
        const auto it = curve_ui_mapping.find(key);
        if (it == curve_ui_mapping.end())
            throw std::out_of_range("the segmentation's boundary \"" + key + "\" has no row in the side panel");
        const BoundaryControls& controls = it->second;
        quilmo::utils::CurveStyle style;
        style.color = controls.color->color();
        style.width = 3;
        style.style = controls.line->currentIndex() == 0 ? Qt::DashLine : Qt::SolidLine;
        style.connect = QStringLiteral("finite");
        style.is_visible = controls.visible->isChecked();
        styles.push_back(style);
    }
    return styles;
}

void Lamivor::_drawBframeACurves(RenderPass& pass) {
    bframe_plot_a->set_added_items({imgItem_bframe_oct_a, imgItem_bframe_octa_a});
    if (!pass.curve_data) {
        bframe_plot_a->clear();
        return;
    }
    const int f = lamivor::frame_number(parentWindow) - 1;
    auto curves = lamivor::left_bframe_curves(*pass.curve_data, f, lamivor::flatten_shown(parentWindow));
    bframe_plot_a->set_curve(std::move(curves), _curveStyles(*pass.curve_data));
    bframe_plot_a->setVolumeGCurves(record_curves(pass.curve_data));
    const LamivorHostForm form = parentWindow->hostForm();
    bframe_plot_a->set_roi({double(form.spinBox_roi_top->value()), double(form.spinBox_roi_bot->value())});
    bframe_plot_a->plot();
}

void Lamivor::_drawBframeBCurves(RenderPass& pass) {
    bframe_plot_b->set_added_items(imgItem_bframe_oct_b);
    if (!pass.curve_data) {
        bframe_plot_b->clear();
        return;
    }
    const int f = lamivor::frame_number(parentWindow) - 1;
    auto curves = lamivor::right_bframe_curves(*pass.curve_data, f, lamivor::flatten_shown(parentWindow),
                                               bframe_b_type == QLatin1String("Fast"));
    bframe_plot_b->set_curve(std::move(curves), _curveStyles(*pass.curve_data));
    bframe_plot_b->setVolumeGCurves(record_curves(pass.curve_data));
    bframe_plot_b->plot();
}
