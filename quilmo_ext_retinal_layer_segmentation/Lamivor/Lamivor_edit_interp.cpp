// Curve edits from the right B-frame plot and the key-frame interpolation
// that lets a few corrected frames carry over to the frames between them.

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include "Lamivor.h"
#include "ViewEditing.h"
#include "ui_Hestrel.h"

namespace {

// True for any flatten choice but "None"; the edit and interpolation helpers get it so they can
// treat rows as flattened or not.
bool display_flattened(const LamivorHostForm& form) { return form.comboBox_flatten->currentText() != "None"; }

}  // namespace

// Widens the frame numbers to 64 bits for the shared helper and narrows its answer back to int.
std::vector<int> Lamivor::get_closest_within(const std::vector<int>& arr, int v, int d) {
    const std::vector<std::int64_t> found =
        lamivor::get_closest_within(std::vector<std::int64_t>(arr.begin(), arr.end()), v, d);
    return std::vector<int>(found.begin(), found.end());
}

// Rebuilds the key-sample masks from the current record and remembers that record, so
// _update_interp_regions can tell when the masks belong to an older one.
void Lamivor::_reset_interp_masks() {
    // Without a host window or record, the masks and remembered record stay as they were.
    if (!parentWindow || !parentWindow->gCurve_data) return;
    interp_key_curve_ranges = lamivor::make_key_masks(*parentWindow->gCurve_data);
    _interp_masks_record = parentWindow->gCurve_data;
}

// Both switching on and switching off start from fresh masks.
void Lamivor::onSwitchInterpolation() {
    enableInterpolation = !enableInterpolation;
    _reset_interp_masks();
    const bool on = enableInterpolation;
    controlPanel->pushButton_Switch_Interp->setText(QString("Interpolation: ") + (on ? "ON" : "OFF"));
    controlPanel->pushButton_Switch_Interp->setIcon(getIcon(on ? "ON" : "OFF"));
    controlPanel->pushButton_Restart_Interp->setEnabled(on);
    controlPanel->pushButton_Restart_Interp->setIcon(getIcon(on ? "run" : "run-disabled"));
    // The step box is locked while interpolation is on, so every range marked in one run uses the
    // same step.
    controlPanel->spinBox_Interp_step->setEnabled(!on);
    _refreshGUI(UpdateUIItems{.enfaceA_interp = true});
}

void Lamivor::onRunInterpolation() {
    // With interpolation off, this only redraws the overlay from the masks already held.
    if (enableInterpolation) _reset_interp_masks();
    _refreshGUI(UpdateUIItems{.enfaceA_interp = true});
}

// The spin box counts frames from 1; the stored frame is 0-based, so spin value 5 marks frame 4,
// columns bounds[0] to bounds[1].
void Lamivor::_on_CurveEdit_range_changed(int idx, const QList<int>& bounds) {
    if (!enableInterpolation || !parentWindow) return;
    if (bounds.size() < 2) throw std::invalid_argument("An edited range needs its first and end column");
    // The slow-scan view shows one sample per frame: its edits are no frame rows.
    if (bframe_b_type != "Fast") return;
    const quilmo::CurveDataPtr record = parentWindow->gCurve_data;
    if (!record) return;
    // The boundary the edit came from, whatever the slab choice says.
    const std::string key = lamivor::curve_key_at(*record, idx);
    _update_interp_regions(
        InterpRange{key, parentWindow->hostForm().spinBox_frameIdx->value() - 1, bounds[0], bounds[1]});
}

void Lamivor::_update_interp_regions(const InterpRange& interp_range) {
    if (!parentWindow || !parentWindow->gCurve_data) return;
    const quilmo::CurveDataPtr record = parentWindow->gCurve_data;
    // Key samples belong to the record they were marked on: another record
    // (another permutation or flip, a new segmentation) starts afresh.
    if (!interp_key_curve_ranges || _interp_masks_record.lock() != record ||
        !lamivor::key_masks_fit(*interp_key_curve_ranges, *record))
        _reset_interp_masks();
    const LamivorHostForm form = parentWindow->hostForm();
    lamivor::update_interp_regions(*record, *interp_key_curve_ranges,
                                   {interp_range.key, interp_range.frame, interp_range.first, interp_range.end},
                                   controlPanel->spinBox_Interp_step->value(), display_flattened(form));
    _refreshGUI(UpdateUIItems{.enfaceA_img = true, .enfaceA_interp = true, .enfaceB_img = true});
}

// Stores a finished curve edit as the current frame's row of that boundary and redraws the plots
// that show it.
void Lamivor::_on_SegData_Edited(int idx, const QList<double>& curve) {
    if (!parentWindow) return;
    if (bframe_b_type != "Fast") {
        qCWarning(logger(), "An edit in the slow-scan view is not stored: its curve runs across frames");
        return;
    }
    const quilmo::CurveDataPtr record = parentWindow->gCurve_data;
    if (!record) return;
    const LamivorHostForm form = parentWindow->hostForm();
    const bool flattened = display_flattened(form);
    const std::string key = lamivor::curve_key_at(*record, idx);
    // Selecting the edited boundary's slab first makes the en-face redraw below show the boundary
    // just changed.
    _set_slab_by_key(key);
    lamivor::store_edited_row(*record, key, form.spinBox_frameIdx->value() - 1,
                              std::vector<double>(curve.begin(), curve.end()), flattened);
    _refreshGUI(UpdateUIItems{.bframeA_curve = true, .enfaceA_img = true, .enfaceA_interp = true, .enfaceB_img = true});
}
