#pragma once
// Default camera and lighting presets of the 3-D boundary view.

#include <array>
#include <string_view>
#include <vector>

class vtkRenderer;

namespace qtvtk {

// Points the renderer's active camera straight down (-z) on the centre of the
// bounds of all visible props, with row 0 (x) at the top and columns (y)
// growing to the right (view-up (-1, 0, 0)), then lets the renderer's
// screen-space reset fit the visible props into the viewport, and marks the
// renderer modified. Does not render.
//
// When nothing is visible (inverted bounds) only the screen-space reset runs
// and the camera vectors stay as they were; returns false then, true when the
// camera was placed. A null renderer does nothing and returns false.
bool applyDefaultCamera(vtkRenderer* renderer);

struct LightSpec {
    std::array<double, 3> position;   // focal point is the origin: a directional light
    double intensity;
    std::array<double, 3> colour;     // ambient, diffuse and specular colour
};

struct LightingPreset {
    std::string_view name;
    std::vector<LightSpec> lights;   // in the order they are added
    double ambient;                  // renderer ambient, same for red, green and blue
};

// The presets in menu order: "Headlight", "Three Lights", "Ambient", "Studio".
const std::vector<LightingPreset>& lightingPresets();

// The preset of that exact (case-sensitive) name, or null.
const LightingPreset* findLightingPreset(std::string_view name);

// Removes every light of the renderer, then adds the lights of the preset
// `name` (new scene lights, directional towards the origin) and sets the
// renderer's ambient to the preset's value. Any other name leaves the renderer
// without lights and its ambient unchanged. Marks the renderer modified in every
// case; does not render. Returns whether the name was a preset.
// A null renderer does nothing and returns false.
bool applyLightingPreset(vtkRenderer* renderer, std::string_view name);

}  // namespace qtvtk
