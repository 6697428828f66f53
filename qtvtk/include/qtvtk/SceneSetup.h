#pragma once
// Default camera and lighting presets of the 3-D boundary view.

#include <array>
#include <memory>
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

// The default camera of one renderer, kept fitted to its viewport. A camera
// fitted to one viewport cuts the surfaces off in a narrower one (a pane that
// was laid out after the first drawing, a window made smaller), so before each
// render at a viewport size other than the one it was fitted to, the default
// camera is placed again, as long as nobody has moved the camera since: a
// camera the user turned or zoomed stays as the user left it.
class DefaultCamera {
public:
    // Watches the renderer's renders, and keeps the renderer alive while it does.
    explicit DefaultCamera(vtkRenderer* renderer);
    ~DefaultCamera();
    DefaultCamera(const DefaultCamera&) = delete;
    DefaultCamera& operator=(const DefaultCamera&) = delete;

    // applyDefaultCamera on the renderer; remembers the placement when there
    // was something to place the camera on. Returns what applyDefaultCamera returns.
    bool apply();
    // Places the default camera again when the viewport has changed size since
    // the last placement and the camera is still where that placement left it.
    // Runs by itself at the start of every render; returns whether it placed the camera.
    bool refit();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct LightSpec {
    std::array<double, 3> position;   // focal point is the origin: a directional light
    double intensity;
    std::array<double, 3> colour;     // ambient, diffuse and specular colour
};

struct LightingPreset {
    std::string_view name;
    std::vector<LightSpec> lights;   // in the order they are added
    double ambient;                  // renderer ambient, same for red, green and blue
    // How the surfaces take the light: their ambient and diffuse coefficients.
    // The renderer's ambient level lights nothing by itself; a surface shows
    // ambient light only through its own ambient coefficient.
    double surface_ambient = 0.0;
    double surface_diffuse = 1.0;
};

// The presets in menu order: "Headlight", "Three Lights", "Ambient", "Studio".
const std::vector<LightingPreset>& lightingPresets();

// The preset of that exact (case-sensitive) name, or null.
const LightingPreset* findLightingPreset(std::string_view name);

// Removes every light of the renderer, then adds the lights of the preset
// `name` (new scene lights, directional towards the origin), sets the
// renderer's ambient to the preset's value and gives every actor the renderer
// holds the preset's surface coefficients. Any other name leaves the renderer
// without lights and its ambient and the actors unchanged. Marks the renderer
// modified in every case; does not render. Returns whether the name was a preset.
// A null renderer does nothing and returns false.
bool applyLightingPreset(vtkRenderer* renderer, std::string_view name);

}  // namespace qtvtk
