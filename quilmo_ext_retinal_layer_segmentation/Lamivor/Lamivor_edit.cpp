// Editing and AI segmentation in the layer segmentation view: the AI action,
// key-frame interpolation, curve edits and the display-control slots.
//
// Until these are written the bodies do nothing; the construction runs one of
// them (the first slab selection), so none may fail on an empty view.

#include "Lamivor.h"

std::vector<int> Lamivor::get_closest_within(const std::vector<int>&, int v, int) { return {v}; }

void Lamivor::_update_interp_regions(const InterpRange&) {}

void Lamivor::onHideLeft() {}
void Lamivor::onHideRight() {}
void Lamivor::onGPU_changed() {}
void Lamivor::onSparseCheckBoxChanged() {}
void Lamivor::on_AISeg() {}
void Lamivor::onTranspose() {}
void Lamivor::onRunInterpolation() {}
void Lamivor::onSwitchInterpolation() {}
void Lamivor::on_changedAllLayerVisibility(int) {}
void Lamivor::on_changedLayerVisibility(int) {}
void Lamivor::onCorrector_changed(const QString&) {}
void Lamivor::onDoubleSpinBox_enfaceA_cmbar_low_changed() {}
void Lamivor::onDoubleSpinBox_enfaceA_cmbar_heigh_changed() {}
void Lamivor::onDoubleSpinBox_bframeA_cmbar_low_changed() {}
void Lamivor::onDoubleSpinBox_bframeA_cmbar_heigh_changed() {}
void Lamivor::onDoubleSpinBox_bframeB_cmbar_low_changed() {}
void Lamivor::onDoubleSpinBox_bframeB_cmbar_heigh_changed() {}
void Lamivor::onIndicatorChanged(const QList<double>&) {}
void Lamivor::onIndicatorEnfaceAChanged(const QList<double>&) {}
void Lamivor::onIndicatorEnfaceBChanged(const QList<double>&) {}
void Lamivor::_setFrameIdxFromIndicator(int) {}
void Lamivor::onChangeBframeType() {}
void Lamivor::onChangeBframeLayout() {}
void Lamivor::onColormap_changed(plotkit::ColorBarItem*) {}
void Lamivor::on_changedLayerBoundryStyle(QObject*) {}
void Lamivor::onEnfaceA_Slab_changed() {}
void Lamivor::onPermute_changed(const QString&) {}
void Lamivor::onFlip_changed(const QString&) {}
void Lamivor::_on_SegData_Edited(int, const QList<double>&) {}
void Lamivor::_on_CurveEdit_range_changed(int, const QList<int>&) {}
void Lamivor::_on_CurveEditorType_Changed(const QString&) {}
