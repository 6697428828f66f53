// Drawing of the 3-D view: the boundary surfaces, the default camera, the
// lighting presets and the all-curves toggle.

#include <QCheckBox>
#include <QDoubleSpinBox>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <xtensor/xmanipulation.hpp>

#include "EnfaceSquare.h"
#include "LamivorRenderPass.h"
#include "ViewRendering.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorButton.h"
#include "qtvtk/RenderWidget.h"
#include "qtvtk/SceneSetup.h"
#include "qtvtk/Surface.h"
#include "ui_Tovaril.h"

namespace {

void renderScene(qtvtk::RenderWidget* glView) {
    if (glView) glView->GetRenderWindow()->Render();
}

}  // namespace

vtkSmartPointer<vtkPolyData> Lamivor::_create_surface_from_image(const quilmo::Curve& img) {
    return qtvtk::surfaceFromHeightMap(std::span<const double>(img.data(), img.size()), img.shape()[0],
                                       img.shape()[1]);
}

// The height map of a boundary as the 3-D view shows it: transposed with the
// en-face view and stretched to its square.
quilmo::Curve Lamivor::_surfaceHeightMap(const quilmo::CurveData& record, const std::string& key) const {
    quilmo::Curve height = lamivor::boundary_height_map(record, key, lamivor::flatten_shown(parentWindow));
    if (isTranspose) height = xt::transpose(height);
    if (height.size() == 0) return height;
    const auto square = lamivor::_nearest_square_upsample(std::make_shared<const xt::xarray<double>>(height));
    return *square;
}

void Lamivor::_draw3dSurfaces(RenderPass&) {
    // Without OpenGL the view has no 3-D scene; nothing to draw into.
    if (!VTK_AVAILABLE() || !vtkRender) return;
    const quilmo::CurveDataPtr record = parentWindow ? parentWindow->gCurve_data : nullptr;
    if (!record) {
        curve_vtk_mapper->SetInputData(nullptr);
        for (auto& [key, surface] : _multi_curve_vtk_actors) {
            surface.second->SetInputData(vtkNew<vtkPolyData>());
            surface.first->SetVisibility(false);
        }
        renderScene(glView);
        return;
    }
    // Fails here, before any surface changes, on a permutation or volume size that is unusable.
    lamivor::record_base(*record, 0);

    if (ui->checkBox_all_curves_3d->isChecked()) {
        curve_vtk_actor->SetVisibility(false);
        for (const auto& [key, boundary] : record->curves) {
            const auto surface = _multi_curve_vtk_actors.find(key);
            if (surface == _multi_curve_vtk_actors.end()) continue;
            auto& [actor, mapper] = surface->second;
            const BoundaryControls& controls = curve_ui_mapping.at(key);
            if (controls.visible->isChecked()) {
                mapper->SetInputData(_create_surface_from_image(_surfaceHeightMap(*record, key)));
                mapper->ScalarVisibilityOff();
                float r = 0, g = 0, b = 0;
                controls.color->color().getRgbF(&r, &g, &b);
                actor->GetProperty()->SetColor(r, g, b);
                actor->SetVisibility(true);
            } else {
                mapper->SetInputData(vtkNew<vtkPolyData>());
                actor->SetVisibility(false);
            }
        }
    } else {
        for (auto& [key, surface] : _multi_curve_vtk_actors) surface.first->SetVisibility(false);
        curve_vtk_actor->SetVisibility(true);
        // Coloured like the en-face image: the same map over the same window of the normalised height.
        const auto table = enfaceA_cmpbar->colorMap()->getLookupTable(256);
        const auto lut = qtvtk::lookupTableFromColours(lamivor::rgba_bytes(table), 4);
        curve_vtk_mapper->SetInputData(_create_surface_from_image(_surfaceHeightMap(*record, _get_slab_key())));
        curve_vtk_mapper->SetScalarRange(ui->doubleSpinBox_enfaceA_cmbar_low->value(),
                                         ui->doubleSpinBox_enfaceA_cmbar_high->value());
        curve_vtk_mapper->SetLookupTable(lut);
    }
    _apply_default_3d_camera();
    renderScene(glView);
}

void Lamivor::_apply_default_3d_camera() {
    if (!VTK_AVAILABLE() || !vtkRender) return;
    try {
        if (_defaultCamera) _defaultCamera->apply();
        else qtvtk::applyDefaultCamera(vtkRender);
    } catch (const std::exception& e) {
        qCWarning(logger(), "Error applying default 3D camera: %s", e.what());
    }
}

// The button's press shows at once, not at the next mouse move over the pane.
void Lamivor::onResetCamera() {
    _apply_default_3d_camera();
    renderScene(glView);
}

void Lamivor::_on_3d_mode_changed(const QString& mode) {
    if (!VTK_AVAILABLE() || !vtkRender) return;
    qtvtk::applyLightingPreset(vtkRender, mode.toStdString());
    renderScene(glView);
}

void Lamivor::_on_all_curves_3d_changed(int) {
    const bool allCurves = ui->checkBox_all_curves_3d->isChecked();
    if (curve_vtk_actor) curve_vtk_actor->SetVisibility(!allCurves);
    for (auto& [key, surface] : _multi_curve_vtk_actors) surface.first->SetVisibility(false);
    _refreshGUI({.enfaceB_img = true});
}

void Lamivor::update_camera_parameters(vtkObject*, unsigned long) {
    if (!vtkRender) return;
    vtkCamera* camera = vtkRender->GetActiveCamera();
    const double* p = camera->GetPosition();
    const double* f = camera->GetFocalPoint();
    const double* u = camera->GetViewUp();
    qCDebug(logger(), "Camera position (%g, %g, %g), focal point (%g, %g, %g), view-up (%g, %g, %g)", p[0], p[1],
            p[2], f[0], f[1], f[2], u[0], u[1], u[2]);
}
