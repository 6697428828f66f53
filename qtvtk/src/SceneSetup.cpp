#include "qtvtk/SceneSetup.h"

#include <vtkCamera.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkNew.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <vector>

namespace qtvtk {

bool applyDefaultCamera(vtkRenderer* renderer) {
    if (!renderer) return false;
    double b[6];
    renderer->ComputeVisiblePropBounds(b);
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
    camera->SetViewUp(-1.0, 0.0, 0.0);
    renderer->ResetCameraScreenSpace();
    renderer->Modified();
    return true;
}

const std::vector<LightingPreset>& lightingPresets() {
    static const std::vector<LightingPreset> presets = {
        {"Headlight", {{{0, 0, 1}, 1.0, {1.0, 1.0, 1.0}}}, 0.15},
        {"Three Lights",
         {{{500, 300, 500}, 0.8, {1.0, 1.0, 1.0}},
          {{-400, 200, 300}, 0.4, {0.95, 0.95, 1.0}},
          {{0, -300, -400}, 0.5, {1.0, 1.0, 1.0}}},
         0.15},
        {"Ambient", {{{0, 0, 1}, 0.1, {1.0, 1.0, 1.0}}}, 1.0},
        {"Studio",
         {{{400, 400, 500}, 0.7, {1.0, 0.95, 0.9}},
          {{-350, 100, 300}, 0.35, {0.85, 0.9, 1.0}},
          {{0, -250, -350}, 0.45, {1.0, 1.0, 1.0}},
          {{0, 500, 200}, 0.25, {1.0, 1.0, 0.95}}},
         0.12},
    };
    return presets;
}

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
    }
    renderer->Modified();
    return preset != nullptr;
}

}  // namespace qtvtk
