/*
 * Places the renderer's camera to frame its visible props and swaps its lights for named presets.
 * applyDefaultCamera looks straight down the z axis at the centre of the visible bounds.
 * DefaultCamera wraps it: it remembers the viewport size and camera pose that placement produced,
 * and at each render start places the camera again if the viewport was resized and the camera has
 * not been moved since. applyLightingPreset looks a name up in the fixed lightingPresets table and
 * turns the match into lights, an ambient level and actor surface settings.
 */
#include "qtvtk/SceneSetup.h"

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkNew.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qtvtk {

bool applyDefaultCamera(vtkRenderer* renderer) {
    if (!renderer) return false;
    double b[6];
    renderer->ComputeVisiblePropBounds(b);
    // Inverted bounds (minimum above maximum on any axis) mean there is nothing visible to frame,
    // so the camera only gets the renderer's own reset and the caller is told nothing was placed.
    if (b[0] > b[1] || b[2] > b[3] || b[4] > b[5]) {
        renderer->ResetCameraScreenSpace();
        return false;
    }
    const double cx = (b[0] + b[1]) * 0.5;
    const double cy = (b[2] + b[3]) * 0.5;
    const double cz = (b[4] + b[5]) * 0.5;
    vtkCamera* camera = renderer->GetActiveCamera();
    camera->SetRoll(0.0);
    camera->SetFocalPoint(cx, cy, cz);
    camera->SetPosition(cx, cy, cz + 1.0);
    // With -x as up and the view along -z, x grows down the screen and y grows to the right. A
    // surfaceFromHeightMap mesh, whose rows are x and columns y, therefore shows row 0 at the top,
    // like an image.
    camera->SetViewUp(-1.0, 0.0, 0.0);
    renderer->ResetCameraScreenSpace();
    renderer->Modified();
    return true;
}

namespace {

// Where a camera stands and how it looks: what the user changes by turning,
// panning or zooming. The clipping range is left out; every render resets it.
struct CameraPose {
    std::array<double, 3> position, focal_point, view_up;
    double view_angle = 0, parallel_scale = 0;
    bool parallel = false;

    static CameraPose of(vtkCamera* camera) {
        CameraPose p;
        camera->GetPosition(p.position.data());
        camera->GetFocalPoint(p.focal_point.data());
        camera->GetViewUp(p.view_up.data());
        p.view_angle = camera->GetViewAngle();
        p.parallel_scale = camera->GetParallelScale();
        p.parallel = camera->GetParallelProjection() != 0;
        return p;
    }

    // Each value must match within a relative tolerance of 1e-9, scaled by the larger magnitude
    // but never below 1. Positions near 1000 may differ by 1e-6; values near 0 may differ by 1e-9.
    bool same_as(const CameraPose& o) const {
        const auto close = [](double a, double b) {
            return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
        };
        for (int i = 0; i < 3; ++i)
            if (!close(position[i], o.position[i]) || !close(focal_point[i], o.focal_point[i]) ||
                !close(view_up[i], o.view_up[i]))
                return false;
        return parallel == o.parallel && close(view_angle, o.view_angle) && close(parallel_scale, o.parallel_scale);
    }
};

}  // namespace

struct DefaultCamera::Impl {
    vtkSmartPointer<vtkRenderer> renderer;
    vtkNew<vtkCallbackCommand> beforeRender;
    unsigned long tag = 0;
    bool placed = false;          // the camera stands where apply() put it, for `size`
    std::array<int, 2> size{};    // viewport size in pixels at that placement
    // Camera pose right after the last successful apply(); refit() compares against it to tell a
    // user's move from an untouched camera.
    CameraPose pose;

    std::array<int, 2> viewportSize() const {
        const int* s = renderer->GetSize();
        return {s[0], s[1]};
    }
};

DefaultCamera::DefaultCamera(vtkRenderer* renderer) : d(std::make_unique<Impl>()) {
    d->renderer = renderer;
    if (!renderer) return;
    // The callback reaches this object through the client data, so the observer has to be detached
    // before this object goes, as the destructor does.
    d->beforeRender->SetClientData(this);
    d->beforeRender->SetCallback([](vtkObject*, unsigned long, void* self, void*) {
        // Called from inside VTK's render: nothing may be thrown through it.
        try {
            static_cast<DefaultCamera*>(self)->refit();
        } catch (...) {
            // A failed refit drops the placement, so later renders leave the camera alone until
            // apply() is called again.
            static_cast<DefaultCamera*>(self)->d->placed = false;
        }
    });
    // StartEvent fires at the start of each render of this renderer, so refit runs before the
    // frame is drawn at the new viewport size.
    d->tag = renderer->AddObserver(vtkCommand::StartEvent, d->beforeRender);
}

DefaultCamera::~DefaultCamera() {
    if (d->renderer) d->renderer->RemoveObserver(d->tag);
}

bool DefaultCamera::apply() {
    d->placed = applyDefaultCamera(d->renderer);
    if (d->placed) {
        d->size = d->viewportSize();
        d->pose = CameraPose::of(d->renderer->GetActiveCamera());
    }
    return d->placed;
}

bool DefaultCamera::refit() {
    if (!d->placed || !d->renderer) return false;
    if (d->viewportSize() == d->size) return false;
    if (!CameraPose::of(d->renderer->GetActiveCamera()).same_as(d->pose)) {
        // Moved since: the user's camera stays, and is no longer the default one.
        d->placed = false;
        return false;
    }
    // Same pose but a new size: placing again fits the bounds to the new aspect ratio and records
    // the new size and pose.
    return apply();
}

const std::vector<LightingPreset>& lightingPresets() {
    static const std::vector<LightingPreset> presets = {
        {"Headlight", {{{0, 0, 1}, 1.0, {1.0, 1.0, 1.0}}}, 0.15},
        {"Three Lights",
         {{{500, 300, 500}, 0.8, {1.0, 1.0, 1.0}},
          {{-400, 200, 300}, 0.4, {0.95, 0.95, 1.0}},
          {{0, -300, -400}, 0.5, {1.0, 1.0, 1.0}}},
         0.15},
        // Lit evenly by the ambient level: the surfaces show their own colours.
        {"Ambient", {{{0, 0, 1}, 0.1, {1.0, 1.0, 1.0}}}, 1.0, 1.0, 0.0},
        {"Studio",
         {{{400, 400, 500}, 0.7, {1.0, 0.95, 0.9}},
          {{-350, 100, 300}, 0.35, {0.85, 0.9, 1.0}},
          {{0, -250, -350}, 0.45, {1.0, 1.0, 1.0}},
          {{0, 500, 200}, 0.25, {1.0, 1.0, 0.95}}},
         0.12},
    };
    return presets;
}

// Linear search by exact name; the first match wins, and an unknown name gives null.
const LightingPreset* findLightingPreset(std::string_view name) {
    for (const auto& preset : lightingPresets())
        if (preset.name == name) return &preset;
    return nullptr;
}

bool applyLightingPreset(vtkRenderer* renderer, std::string_view name) {
    if (!renderer) return false;
    // Collect first: removing from the collection while traversing it skips items.
    std::vector<vtkSmartPointer<vtkLight>> old;
    vtkLightCollection* lights = renderer->GetLights();
    lights->InitTraversal();
    const int count = lights->GetNumberOfItems();
    for (int i = 0; i < count; ++i)
        if (vtkLight* light = lights->GetNextItem()) old.emplace_back(light);
    // The smart pointers keep each light alive while it is removed. All lights are removed even
    // when the name is unknown, so an unknown name leaves the renderer with none and returns
    // false.
    for (const auto& light : old) renderer->RemoveLight(light);

    const LightingPreset* preset = findLightingPreset(name);
    if (preset) {
        for (const LightSpec& setting : preset->lights) {
            vtkNew<vtkLight> light;
            light->SetPosition(setting.position[0], setting.position[1], setting.position[2]);
            light->SetFocalPoint(0.0, 0.0, 0.0);
            light->SetIntensity(setting.intensity);
            // SetColor covers diffuse and specular only; the preset colour is meant for all three.
            light->SetColor(setting.colour[0], setting.colour[1], setting.colour[2]);
            light->SetAmbientColor(setting.colour[0], setting.colour[1], setting.colour[2]);
            renderer->AddLight(light);
        }
        renderer->SetAmbient(preset->ambient, preset->ambient, preset->ambient);
        vtkActorCollection* actors = renderer->GetActors();
        vtkCollectionSimpleIterator it;
        actors->InitTraversal(it);
        while (vtkActor* actor = actors->GetNextActor(it)) {
            actor->GetProperty()->SetAmbient(preset->surface_ambient);
            actor->GetProperty()->SetDiffuse(preset->surface_diffuse);
        }
    }
    renderer->Modified();
    return preset != nullptr;
}

}  // namespace qtvtk
