// The 3-D scene: the render widget, the orientation widget, the trackball
// interaction, the surface actors and the lighting-mode controls. Where no
// OpenGL context can be had, none of it exists and a note takes its place.

#include "Lamivor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include <vtkActor.h>
#include <vtkCameraOrientationWidget.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include "qtvtk/RenderWidget.h"
#include "qtvtk/SceneSetup.h"
#include "ui_Tovaril.h"

namespace {

constexpr int kScenePlace = 3;  // in verticalLayout_3: below the "3D Viewer" row

}  // namespace

void Lamivor::_create3dWidget() {
    glView = new qtvtk::RenderWidget(this);
    cam_orient_manipulator = vtkSmartPointer<vtkCameraOrientationWidget>::New();
    vtkNew<vtkInteractorStyleTrackballCamera> style;
    glView->GetRenderWindow()->GetInteractor()->SetInteractorStyle(style);
}

void Lamivor::_setupScene3d() {
    if (!VTK_AVAILABLE()) {
        _no3dLabel = new QLabel(QStringLiteral("The 3-D view cannot be shown: this display offers no OpenGL."), this);
        _no3dLabel->setAlignment(Qt::AlignCenter);
        _no3dLabel->setWordWrap(true);
        ui->verticalLayout_3->insertWidget(kScenePlace, _no3dLabel, 1);
        return;
    }
    _create3dWidget();

    curve_vtk_actor = vtkSmartPointer<vtkActor>::New();
    curve_vtk_mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    curve_vtk_actor->SetMapper(curve_vtk_mapper);
    curve_interp_vtk_actor = vtkSmartPointer<vtkActor>::New();
    curve_interp_vtk_mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    curve_interp_vtk_actor->SetMapper(curve_interp_vtk_mapper);
    curve_interp_vtk_actor->GetProperty()->SetOpacity(0.5);

    vtkRender = vtkSmartPointer<vtkRenderer>::New();
    vtkRender->SetBackground(0.17, 0.17, 0.17);
    _defaultCamera = std::make_unique<qtvtk::DefaultCamera>(vtkRender);
    glView->GetRenderWindow()->AddRenderer(vtkRender);
    // The orientation widget takes its interactor from the renderer's window.
    cam_orient_manipulator->SetParentRenderer(vtkRender);
    vtkRender->AddActor(curve_vtk_actor);
    vtkRender->AddActor(curve_interp_vtk_actor);
    _apply_default_3d_camera();
    glView->Initialize();
    glView->Start();
    ui->verticalLayout_3->insertWidget(kScenePlace, glView, 1);
}

void Lamivor::_setupBoundaryActors() {
    if (!vtkRender) return;
    for (const auto& [key, controls] : curve_ui_mapping) {
        auto actor = vtkSmartPointer<vtkActor>::New();
        auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
        mapper->SetInputData(vtkSmartPointer<vtkPolyData>::New());
        actor->SetMapper(mapper);
        actor->SetVisibility(false);
        vtkRender->AddActor(actor);
        _multi_curve_vtk_actors.insert_or_assign(key, {actor, mapper});
    }
}

void Lamivor::_setup3dControls() {
    connect(ui->checkBox_all_curves_3d, &QCheckBox::stateChanged, this, [this](int state) {
        runSlot("_on_all_curves_3d_changed", [this, state] { _on_all_curves_3d_changed(state); });
    });
    QComboBox* mode = ui->comboBox_3d_mode;
    mode->addItems({QStringLiteral("Headlight"), QStringLiteral("Three Lights"), QStringLiteral("Ambient"),
                    QStringLiteral("Studio")});
    connect(mode, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        runSlot("_on_3d_mode_changed", [this, text] { _on_3d_mode_changed(text); });
    });
    // Runs the slot once: the scene starts in the "Studio" lighting.
    mode->setCurrentText(QStringLiteral("Studio"));
}

// After a close the render window is finalised: a new widget takes the
// scene, so that a view shown again draws again.
void Lamivor::_reopen3d() {
    if (!vtkRender || !glView || !glView->isFinalized()) return;
    qtvtk::RenderWidget* old = glView;
    const int place = ui->verticalLayout_3->indexOf(old);
    if (cam_orient_manipulator) cam_orient_manipulator->Off();
    old->GetRenderWindow()->RemoveRenderer(vtkRender);
    ui->verticalLayout_3->removeWidget(old);
    old->hide();
    old->deleteLater();

    _create3dWidget();
    glView->GetRenderWindow()->AddRenderer(vtkRender);
    cam_orient_manipulator->SetParentRenderer(vtkRender);
    glView->Initialize();
    glView->Start();
    ui->verticalLayout_3->insertWidget(place >= 0 ? place : kScenePlace, glView, 1);
    _cam_orient_needs_init = true;
}
