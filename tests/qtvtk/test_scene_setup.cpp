/*
 * Tests the default camera fit and the lighting presets. Each test builds a Scene, which is a
 * renderer in a sized window that is never drawn, and adds height-map surfaces made by
 * surfaceFromHeightMap. It then calls applyDefaultCamera, DefaultCamera or applyLightingPreset and
 * checks camera vectors, projected pixel positions, lights and ambient levels. Pixel positions
 * come from projecting world points through the active camera into the window's viewport, so every
 * window resize must happen before display is called. The lighting cases are parameterised by a
 * table that mirrors each preset's LightSpec list and ambient level.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCamera.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "qtvtk/SceneSetup.h"
#include "qtvtk/Surface.h"

namespace {

// A renderer in a sized window that is never drawn: enough for camera maths.
struct Scene {
    // The window supplies the viewport size that WorldToDisplay and the camera fit both depend on.
    vtkNew<vtkRenderWindow> window;
    vtkNew<vtkRenderer> renderer;
    Scene() {
        window->SetSize(400, 300);
        window->AddRenderer(renderer);
    }
    // The returned raw pointer stays valid after the vtkNew handles go out of scope because
    // AddActor makes the renderer hold a reference to the actor.
    vtkActor* addSurface(const std::vector<double>& heights, std::size_t rows, std::size_t cols) {
        vtkNew<vtkPolyDataMapper> mapper;
        mapper->SetInputData(qtvtk::surfaceFromHeightMap(heights, rows, cols));
        vtkNew<vtkActor> actor;
        actor->SetMapper(mapper);
        renderer->AddActor(actor);
        return actor;
    }
    // Lights are returned in collection order, which the preset test compares index by index with
    // the expected LightSpec list.
    std::vector<vtkLight*> lights() {
        std::vector<vtkLight*> out;
        vtkLightCollection* c = renderer->GetLights();
        // InitTraversal resets the cursor so the scan starts at the first light, and GetNextItem
        // returns null after the last one, which ends the loop.
        c->InitTraversal();
        while (vtkLight* l = c->GetNextItem()) out.push_back(l);
        return out;
    }
    // Display position of a world point.
    std::array<double, 2> display(double x, double y, double z) {
        // A w of 1 marks a position rather than a direction, and the result moves whenever the
        // camera or the window size changes.
        renderer->SetWorldPoint(x, y, z, 1.0);
        renderer->WorldToDisplay();
        double d[3];
        renderer->GetDisplayPoint(d);
        // The depth in d[2] is dropped because the tests only compare pixel x and y.
        return {d[0], d[1]};
    }
};

void expectVec(const double* v, std::array<double, 3> want, double tol = 1e-9) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], want[i], tol) << "component " << i;
}

}  // namespace

TEST(DefaultCamera, LooksDownOnTheCentreWithRowZeroAtTheTop) {
    Scene s;
    std::vector<double> h(10 * 20);
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = double(i % 7);
    s.addSurface(h, 10, 20);
    ASSERT_TRUE(qtvtk::applyDefaultCamera(s.renderer));
    vtkCamera* cam = s.renderer->GetActiveCamera();
    // The focal point is the centre of the bounds: rows 0..9 give 4.5, columns 0..19 give 9.5, and
    // heights i % 7 span 0..6, which gives 3.0.
    expectVec(cam->GetFocalPoint(), {4.5, 9.5, 3.0});
    // A view up of -x puts increasing row numbers lower on screen, so row 0 is drawn at the top.
    expectVec(cam->GetViewUp(), {-1, 0, 0});
    expectVec(cam->GetDirectionOfProjection(), {0, 0, -1});
    // Row 0 above row 9, column 0 left of column 19.
    const auto topLeft = s.display(0, 0, 3);
    const auto bottomRight = s.display(9, 19, 3);
    // Display y grows upwards, so the top row must have the larger y.
    EXPECT_GT(topLeft[1], bottomRight[1]);
    EXPECT_LT(topLeft[0], bottomRight[0]);
    // The surface fills the view: its corners are inside the viewport.
    for (const auto& p : {topLeft, bottomRight}) {
        EXPECT_GE(p[0], 0.0);
        EXPECT_LE(p[0], 400.0);
        EXPECT_GE(p[1], 0.0);
        EXPECT_LE(p[1], 300.0);
    }
}

TEST(DefaultCamera, UndoesRotationRollAndZoom) {
    Scene s;
    s.addSurface({0, 1, 2, 3, 4, 5}, 2, 3);
    qtvtk::applyDefaultCamera(s.renderer);
    vtkCamera* cam = s.renderer->GetActiveCamera();
    // This is the fitted distance that a second apply must restore after Zoom changes the view
    // angle and Dolly changes the distance.
    const double distance = cam->GetDistance();
    cam->Azimuth(40);
    cam->Elevation(25);
    cam->Roll(30);
    cam->Zoom(3.0);
    cam->Dolly(2.0);
    ASSERT_TRUE(qtvtk::applyDefaultCamera(s.renderer));
    expectVec(cam->GetViewUp(), {-1, 0, 0});
    expectVec(cam->GetDirectionOfProjection(), {0, 0, -1});
    EXPECT_NEAR(cam->GetDistance(), distance, 1e-6 * distance);
}

TEST(DefaultCamera, NothingVisibleKeepsTheCameraVectors) {
    Scene s;
    vtkActor* hidden = s.addSurface({1, 2, 3, 4}, 2, 2);
    hidden->SetVisibility(false);
    vtkCamera* cam = s.renderer->GetActiveCamera();
    cam->SetPosition(5, 6, 7);
    cam->SetFocalPoint(1, 1, 1);
    cam->SetViewUp(0, 1, 0);
    // With the only actor hidden, nothing has bounds, so the call fails and leaves the camera set
    // above.
    EXPECT_FALSE(qtvtk::applyDefaultCamera(s.renderer));
    expectVec(cam->GetViewUp(), {0, 1, 0}, 1e-6);
    const double* dop = cam->GetDirectionOfProjection();
    // The direction of projection is focal point minus position, (1-5, 1-6, 1-7) = (-4, -5, -6),
    // normalised.
    const double n = std::sqrt(4 * 4 + 5 * 5 + 6 * 6.0);
    expectVec(dop, {-4 / n, -5 / n, -6 / n}, 1e-6);
}

TEST(DefaultCamera, FlatSurfaceCountsAsVisible) {
    // Equal bounds on an axis (zmin == zmax) are valid bounds.
    Scene s;
    // Four heights of 7.5 on a 2 x 2 grid give x and y bounds 0..1 and z bounds 7.5..7.5, so the
    // centre is (0.5, 0.5, 7.5).
    s.addSurface(std::vector<double>(4, 7.5), 2, 2);
    ASSERT_TRUE(qtvtk::applyDefaultCamera(s.renderer));
    vtkCamera* cam = s.renderer->GetActiveCamera();
    expectVec(cam->GetFocalPoint(), {0.5, 0.5, 7.5});
    expectVec(cam->GetDirectionOfProjection(), {0, 0, -1});
}

TEST(DefaultCamera, SinglePixelSurfaceHasNothingToShow) {
    // One point and no quad: nothing is drawn, so nothing counts as visible.
    Scene s;
    s.addSurface({7.5}, 1, 1);
    EXPECT_FALSE(qtvtk::applyDefaultCamera(s.renderer));
}

TEST(DefaultCamera, KeptFittedToANewViewportUntilTheCameraIsMoved) {
    Scene s;
    // Starting from a wide 100 x 30 viewport makes the later tall 262 x 474 viewport cut off the
    // sides of the old fit.
    s.window->SetSize(100, 30);
    std::vector<double> h(20 * 20);
    // Each height is column plus row, so the heights span 0..38, which are the z extremes that
    // fits checks.
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = double(i % 20 + i / 20);
    s.addSurface(h, 20, 20);
    // Every corner of the surface, in display pixels, inside a viewport of w x h.
    const auto fits = [&](int w, int hgt) {
        for (const double x : {0.0, 19.0})
            for (const double y : {0.0, 19.0})
                for (const double z : {0.0, 38.0}) {
                    const auto p = s.display(x, y, z);
                    if (p[0] < 0 || p[0] > w || p[1] < 0 || p[1] > hgt) return false;
                }
        return true;
    };
    qtvtk::DefaultCamera camera(s.renderer);
    ASSERT_TRUE(camera.apply());
    // refit reports whether it moved the camera, so an unchanged viewport gives false.
    EXPECT_FALSE(camera.refit()) << "same viewport: nothing to do";

    // A tall viewport: the camera fitted to the wide one cuts the sides off.
    s.window->SetSize(262, 474);
    EXPECT_FALSE(fits(262, 474)) << "sanity: the old fit does not hold";
    EXPECT_TRUE(camera.refit());
    EXPECT_TRUE(fits(262, 474));
    expectVec(s.renderer->GetActiveCamera()->GetViewUp(), {-1, 0, 0});

    // Moved by the user: a new size keeps the user's camera.
    vtkCamera* cam = s.renderer->GetActiveCamera();
    cam->Azimuth(30);
    double position[3];
    cam->GetPosition(position);
    s.window->SetSize(400, 300);
    // After a user move, refit returns false and leaves the position untouched, as the next line
    // checks.
    EXPECT_FALSE(camera.refit());
    expectVec(cam->GetPosition(), {position[0], position[1], position[2]});
    s.window->SetSize(300, 400);
    EXPECT_FALSE(camera.refit()) << "the user's camera stays also at the next size";

    // Placed again (a redraw), it follows the viewport again; with nothing visible there is nothing to keep.
    ASSERT_TRUE(camera.apply());
    s.window->SetSize(500, 200);
    EXPECT_TRUE(camera.refit());
    EXPECT_TRUE(fits(500, 200));
    // Hiding the only surface makes the next apply fail, and after a failed apply a resize gives
    // refit nothing to fit.
    s.renderer->GetActors()->GetLastActor()->SetVisibility(false);
    EXPECT_FALSE(camera.apply());
    s.window->SetSize(200, 500);
    EXPECT_FALSE(camera.refit());
}

// A null renderer is rejected with false.
TEST(DefaultCamera, NullRendererDoesNothing) { EXPECT_FALSE(qtvtk::applyDefaultCamera(nullptr)); }

// Each case holds a preset name, the lights expected in order, and the renderer ambient level.
// PrintTo makes gtest print only the name.
struct PresetCase {
    const char* name;
    std::vector<qtvtk::LightSpec> lights;
    double ambient;
    friend void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.name; }
};

class Lighting : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Lighting, PresetGivesItsLightsAndAmbient) {
    const PresetCase& c = GetParam();
    Scene s;
    // Studio has the most lights, so any light left behind by the switch would show up in the size
    // check below.
    qtvtk::applyLightingPreset(s.renderer, "Studio");   // something to replace
    ASSERT_TRUE(qtvtk::applyLightingPreset(s.renderer, c.name));
    const auto lights = s.lights();
    ASSERT_EQ(lights.size(), c.lights.size());
    for (std::size_t i = 0; i < lights.size(); ++i) {
        SCOPED_TRACE(i);
        expectVec(lights[i]->GetPosition(), c.lights[i].position);
        // Every light aims at the origin and is non-positional, so only its direction from the
        // origin matters.
        expectVec(lights[i]->GetFocalPoint(), {0, 0, 0});
        EXPECT_DOUBLE_EQ(lights[i]->GetIntensity(), c.lights[i].intensity);
        expectVec(lights[i]->GetDiffuseColor(), c.lights[i].colour);
        expectVec(lights[i]->GetAmbientColor(), c.lights[i].colour);
        expectVec(lights[i]->GetSpecularColor(), c.lights[i].colour);
        EXPECT_TRUE(lights[i]->LightTypeIsSceneLight());
        EXPECT_FALSE(lights[i]->GetPositional());
    }
    expectVec(s.renderer->GetAmbient(), {c.ambient, c.ambient, c.ambient});
}

INSTANTIATE_TEST_SUITE_P(
    Presets, Lighting,
    ::testing::Values(
        PresetCase{"Headlight", {{{0, 0, 1}, 1.0, {1, 1, 1}}}, 0.15},
        PresetCase{"Three Lights",
                   {{{500, 300, 500}, 0.8, {1, 1, 1}}, {{-400, 200, 300}, 0.4, {0.95, 0.95, 1.0}},
                    {{0, -300, -400}, 0.5, {1, 1, 1}}},
                   0.15},
        PresetCase{"Ambient", {{{0, 0, 1}, 0.1, {1, 1, 1}}}, 1.0},
        PresetCase{"Studio",
                   {{{400, 400, 500}, 0.7, {1.0, 0.95, 0.9}}, {{-350, 100, 300}, 0.35, {0.85, 0.9, 1.0}},
                    {{0, -250, -350}, 0.45, {1, 1, 1}}, {{0, 500, 200}, 0.25, {1.0, 1.0, 0.95}}},
                   0.12}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Spaces are stripped because gtest parameter names must be alphanumeric, so "Three
        // Lights" becomes ThreeLights.
        std::erase(n, ' ');
        return n;
    });

TEST(Lighting, AmbientLightsTheSurfacesByTheAmbientLevelAlone) {
    // The renderer's ambient level reaches a surface only through the
    // surface's own ambient coefficient (0 for a new actor).
    Scene s;
    vtkActor* a = s.addSurface({1, 2, 3, 4}, 2, 2);
    vtkActor* b = s.addSurface({4, 3, 2, 1}, 2, 2);
    struct Step {
        const char* mode;
        double ambient, diffuse;
    };
    // The surface coefficients are expected to be ambient 1 and diffuse 0 under Ambient, and 0 and
    // 1 under the other presets. The lowercase "studio" is no preset, so the values set by the
    // previous Ambient step remain.
    for (const Step& step : {Step{"Ambient", 1.0, 0.0}, Step{"Studio", 0.0, 1.0}, Step{"Ambient", 1.0, 0.0},
                             Step{"studio", 1.0, 0.0},  // not a preset: the surfaces stay as they were
                             Step{"Headlight", 0.0, 1.0}, Step{"Three Lights", 0.0, 1.0}}) {
        qtvtk::applyLightingPreset(s.renderer, step.mode);
        for (vtkActor* actor : {a, b}) {
            EXPECT_DOUBLE_EQ(actor->GetProperty()->GetAmbient(), step.ambient) << step.mode;
            EXPECT_DOUBLE_EQ(actor->GetProperty()->GetDiffuse(), step.diffuse) << step.mode;
        }
    }
}

TEST(Lighting, PresetsAreListedInMenuOrder) {
    std::vector<std::string> names;
    for (const auto& p : qtvtk::lightingPresets()) names.emplace_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Headlight", "Three Lights", "Ambient", "Studio"}));
}

TEST(Lighting, SwitchingNeverAccumulatesLights) {
    Scene s;
    for (const char* mode : {"Studio", "Headlight", "Studio", "Three Lights", "Studio", "Studio"}) {
        qtvtk::applyLightingPreset(s.renderer, mode);
        // A repeated name such as Studio twice in a row must still give exactly that preset's
        // light count.
        EXPECT_EQ(s.lights().size(), qtvtk::findLightingPreset(mode)->lights.size()) << mode;
    }
}

TEST(Lighting, UnknownNameRemovesLightsAndKeepsAmbient) {
    // Names are matched case-sensitively, so "studio" and "HEADLIGHT" count as unknown, along with
    // the empty name.
    for (const char* mode : {"", "studio", "HEADLIGHT", "Spot"}) {
        Scene s;
        qtvtk::applyLightingPreset(s.renderer, "Ambient");
        const auto before = s.renderer->GetMTime();
        EXPECT_FALSE(qtvtk::applyLightingPreset(s.renderer, mode)) << mode;
        EXPECT_TRUE(s.lights().empty()) << mode;
        expectVec(s.renderer->GetAmbient(), {1.0, 1.0, 1.0});
        // The MTime check shows that the renderer was modified, because its lights were removed,
        // even though the call returned false.
        EXPECT_GT(s.renderer->GetMTime(), before) << mode;
    }
    EXPECT_FALSE(qtvtk::applyLightingPreset(nullptr, "Studio"));
}
