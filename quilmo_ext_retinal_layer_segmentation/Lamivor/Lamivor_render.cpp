// Drawing of the layer segmentation view: the one refresh, the volume cache,
// the browse redraw, the 3-D surfaces, camera and lights.
//
// Until the drawing is written these bodies do nothing: the construction
// already calls some of them (the first slab selection asks for a redraw
// before any data exists, the lighting mode is set to "Studio", the default
// camera is applied), so none of them may fail on an empty view.

#include "Lamivor.h"

#include <vtkPolyData.h>

void Lamivor::onResetCamera() { _apply_default_3d_camera(); }

void Lamivor::_apply_default_3d_camera() {}

void Lamivor::_on_all_curves_3d_changed(int) {}

void Lamivor::_on_3d_mode_changed(const QString&) {}

vtkSmartPointer<vtkPolyData> Lamivor::_create_surface_from_image(const quilmo::Curve&) {
    return vtkSmartPointer<vtkPolyData>::New();
}

void Lamivor::_invalidateVolumeCache() {
    _cached_volume_key.reset();
    _cached_octa_cmap.reset();
    _cached_octa_lut.reset();
    _last_browse_frame_idx = -1;
}

std::pair<quilmo::ArrayPtr, quilmo::ArrayPtr> Lamivor::_getOctVolumeData() const { return {}; }

void Lamivor::_ensureVolumeDataOnPlots(const quilmo::ArrayPtr&) {}

void Lamivor::_refreshBrowseFrame() {}

void Lamivor::_refreshGUI(const UpdateUIItems&, bool) {}

void Lamivor::update_camera_parameters(vtkObject*, unsigned long) {}
