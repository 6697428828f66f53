/*
 * Checks qtvtk::RenderWidget, a Qt widget that hosts a VTK render window. Shown builds a shown
 * widget with one red height-map surface on a 0.17 grey background, and countPixels sorts grabbed
 * pixels into background, reddish and other so a test can tell what was drawn. The tests change
 * the scene or send Qt mouse, wheel, key and timer activity through the widget, then check the
 * camera, the actor or the pixels. Others cover the order of Initialize, Start, show, Render and
 * Finalize, layouts, reparenting and an orientation widget. The last test checks which libraries
 * the process has loaded.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCameraOrientationWidget.h>
#include <vtkCommand.h>
#include <vtkInteractorObserver.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRendererCollection.h>
#include <vtkRenderer.h>

#include "qtvtk/RenderWidget.h"
#include "qtvtk/SceneSetup.h"
#include "qtvtk/Surface.h"

namespace {

// Scaled to 8 bits this is 0.17 × 255 = 43.35. countPixels rounds it to 43 and accepts ±2 per
// channel.
constexpr double kBackground = 0.17;

// A shown widget with one bumpy surface in a solid colour, default camera.
struct Shown {
    // A unique_ptr lets a test destroy the widget early with reset.
    std::unique_ptr<qtvtk::RenderWidget> widget = std::make_unique<qtvtk::RenderWidget>();
    vtkNew<vtkRenderer> renderer;
    vtkNew<vtkActor> actor;

    Shown() {
        renderer->SetBackground(kBackground, kBackground, kBackground);
        widget->GetRenderWindow()->AddRenderer(renderer);
        std::vector<double> h(32 * 32);
        for (std::size_t r = 0; r < 32; ++r)
            for (std::size_t c = 0; c < 32; ++c) h[r * 32 + c] = 4.0 * std::sin(r / 5.0) * std::cos(c / 7.0);
        vtkNew<vtkPolyDataMapper> mapper;
        mapper->SetInputData(qtvtk::surfaceFromHeightMap(h, 32, 32));
        // With scalar colouring off, the actor's own colour is drawn, which keeps the red test
        // meaningful.
        mapper->ScalarVisibilityOff();
        actor->SetMapper(mapper);
        // Red 1.0 with 0.2 green and blue is (255, 51, 51), which passes the reddish test: 255 > 2
        // × 51 + 10 = 112.
        actor->GetProperty()->SetColor(1.0, 0.2, 0.2);
        renderer->AddActor(actor);
        qtvtk::applyLightingPreset(renderer, "Headlight");
        qtvtk::applyDefaultCamera(renderer);
        widget->resize(320, 240);
        widget->Initialize();
        widget->Start();
        widget->show();
        // EXPECT_TRUE inside the constructor records a failure but still lets the test go on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    }

    vtkCamera* camera() { return renderer->GetActiveCamera(); }
};

struct PixelCount {
    int background = 0, reddish = 0, other = 0;
};

// A pixel counts as reddish when red exceeds twice green plus 10 and twice blue plus 10. (255, 51,
// 51) is reddish, (43, 43, 43) is background and the blue (26, 77, 255) is other.
PixelCount countPixels(const QImage& image) {
    PixelCount n;
    const int bg = int(std::lround(kBackground * 255));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - bg) <= 2 && std::abs(c.green() - bg) <= 2 && std::abs(c.blue() - bg) <= 2)
                ++n.background;
            else if (c.red() > 2 * c.green() + 10 && c.red() > 2 * c.blue() + 10)
                ++n.reddish;
            else
                ++n.other;
        }
    return n;
}

// Copies the three components, so the values stay as they were when the camera moves later.
std::array<double, 3> direction(vtkCamera* cam) {
    const double* d = cam->GetDirectionOfProjection();
    return {d[0], d[1], d[2]};
}

}  // namespace

TEST(RenderWidget, ShowsTheSurfaceOnTheBackground) {
    Shown s;
    const QImage image = s.widget->grabFramebuffer();
    ASSERT_FALSE(image.isNull());
    // The grabbed framebuffer is in device pixels, so its size is the widget size times the device
    // pixel ratio.
    EXPECT_EQ(image.size(), s.widget->size() * s.widget->devicePixelRatioF());
    const PixelCount n = countPixels(image);
    const int total = image.width() * image.height();
    // The default camera fits the surface into the view: it covers a good part
    // of it, and the background shows around it.
    EXPECT_GT(n.reddish, total / 4);
    EXPECT_GT(n.background, 0);
    // An alpha of 255 means the frame is opaque.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 255);
}

// After the colour changes to (0.1, 0.3, 1.0), one Render must leave no reddish pixel. Red 26 is
// not above 2 × 77 + 10.
TEST(RenderWidget, RenderCallShowsTheChangedScene) {
    Shown s;
    s.actor->GetProperty()->SetColor(0.1, 0.3, 1.0);
    s.widget->GetRenderWindow()->Render();
    QApplication::processEvents();
    const PixelCount n = countPixels(s.widget->grabFramebuffer());
    EXPECT_EQ(n.reddish, 0);
    EXPECT_GT(n.other, 0);
}

// What the display shows, not what a fresh paint into an image would give: a
// Render() from the program must reach the screen without any input event.
TEST(RenderWidget, RenderCallReachesTheScreen) {
    Shown s;
    // The 200 ms wait lets the first frame reach the screen before it is grabbed from the widget's
    // global position.
    QTest::qWait(200);
    const auto onScreen = [&] {
        const QPoint origin = s.widget->mapToGlobal(QPoint(0, 0));
        return s.widget->screen()
            ->grabWindow(0, origin.x(), origin.y(), s.widget->width(), s.widget->height())
            .toImage();
    };
    ASSERT_GT(countPixels(onScreen()).reddish, 0) << "the first frame is not on the screen";
    s.actor->GetProperty()->SetColor(0.1, 0.3, 1.0);
    s.widget->GetRenderWindow()->Render();
    QTest::qWait(200);
    const PixelCount n = countPixels(onScreen());
    EXPECT_EQ(n.reddish, 0) << "the screen still shows the old frame";
    EXPECT_GT(n.other, 0);
}

// The render window's interactor is the widget's own, with a trackball camera style by default.
TEST(RenderWidget, RenderWindowLeadsToTheWidgetsInteractor) {
    qtvtk::RenderWidget widget;
    vtkRenderWindowInteractor* interactor = widget.GetRenderWindow()->GetInteractor();
    EXPECT_EQ(interactor, widget.GetInteractor());
    ASSERT_NE(interactor->GetInteractorStyle(), nullptr);
    EXPECT_TRUE(interactor->GetInteractorStyle()->IsA("vtkInteractorStyleTrackballCamera"));
    // A style set through the render window, as the 3-D view does, takes over.
    vtkNew<vtkInteractorStyleTrackballCamera> style;
    widget.GetRenderWindow()->GetInteractor()->SetInteractorStyle(style);
    EXPECT_EQ(widget.GetInteractor()->GetInteractorStyle(), style.Get());
}

struct DragCase {
    const char* name;
    Qt::MouseButton button;
    bool turns, pans, zooms;
    // PrintTo makes gtest print a case by its name instead of its bytes.
    friend void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }
};

class Drag : public ::testing::TestWithParam<DragCase> {};

// Each button reaches the trackball camera as its own motion: left turns,
// middle pans, right zooms.
TEST_P(Drag, MovesTheCameraAsItsButtonMeans) {
    const DragCase& c = GetParam();
    Shown s;
    vtkCamera* cam = s.camera();
    const auto dir0 = direction(cam);
    const std::array<double, 3> focal0 = {cam->GetFocalPoint()[0], cam->GetFocalPoint()[1], cam->GetFocalPoint()[2]};
    const double dist0 = cam->GetDistance();
    const QPoint centre(160, 120);
    QTest::mousePress(s.widget.get(), c.button, {}, centre);
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(s.widget.get(), centre + QPoint(10 * i, 6 * i));
    QTest::mouseRelease(s.widget.get(), c.button, {}, centre + QPoint(50, 30));
    const auto dir = direction(cam);
    const double dot = dir0[0] * dir[0] + dir0[1] * dir[1] + dir0[2] * dir[2];
    const double* focal = cam->GetFocalPoint();
    const double shift = std::hypot(focal[0] - focal0[0], focal[1] - focal0[1], focal[2] - focal0[2]);
    EXPECT_EQ(dot < 0.99, c.turns) << "direction dot " << dot;
    EXPECT_EQ(shift > 1e-3, c.pans) << "focal point moved by " << shift;
    EXPECT_EQ(std::abs(cam->GetDistance() - dist0) > 1e-3 * dist0, c.zooms) << "distance " << cam->GetDistance();
}

// The generator names each instance after its case, such as
// Buttons/Drag.MovesTheCameraAsItsButtonMeans/Left.
INSTANTIATE_TEST_SUITE_P(Buttons, Drag,
                         ::testing::Values(DragCase{"Left", Qt::LeftButton, true, false, false},
                                           DragCase{"Middle", Qt::MiddleButton, false, true, false},
                                           DragCase{"Right", Qt::RightButton, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderWidget, WheelZoomsIn) {
    Shown s;
    const double distance = s.camera()->GetDistance();
    const QPointF at(160, 120);
    // One notch up, 120, at the centre must bring the camera closer.
    QWheelEvent wheel(at, s.widget->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.widget.get(), &wheel);
    EXPECT_LT(s.camera()->GetDistance(), distance);
}

TEST(RenderWidget, KeysReachTheInteractionStyle) {
    Shown s;
    // In VTK's interactor styles, w switches actors to wireframe and s back to surface, so these
    // checks show the keys reached the style.
    QTest::keyClick(s.widget.get(), Qt::Key_W);
    EXPECT_EQ(s.actor->GetProperty()->GetRepresentation(), VTK_WIREFRAME);
    QTest::keyClick(s.widget.get(), Qt::Key_S);
    EXPECT_EQ(s.actor->GetProperty()->GetRepresentation(), VTK_SURFACE);
}

// A 5 ms repeating timer and a one-shot timer both raise TimerEvent on the counting observer,
// which must fire at least 4 times within 5 seconds. After the repeating timer is destroyed and 20
// ms pass for late firings, the count must hold still for 50 ms.
TEST(RenderWidget, InteractorTimersRunOnTheEventLoop) {
    Shown s;
    int fired = 0;
    vtkNew<vtkCallbackCommand> onTimer;
    onTimer->SetClientData(&fired);
    onTimer->SetCallback([](vtkObject*, unsigned long, void* client, void*) { ++*static_cast<int*>(client); });
    s.widget->GetInteractor()->AddObserver(vtkCommand::TimerEvent, onTimer);
    const int repeating = s.widget->GetInteractor()->CreateRepeatingTimer(5);
    s.widget->GetInteractor()->CreateOneShotTimer(5);
    QTRY_VERIFY_WITH_TIMEOUT(fired >= 4, 5000);
    s.widget->GetInteractor()->DestroyTimer(repeating);
    QTest::qWait(20);
    const int settled = fired;
    QTest::qWait(50);
    EXPECT_EQ(fired, settled);
}

// Counts the renders a renderer starts.
struct RenderCounter {
    int count = 0;
    vtkNew<vtkCallbackCommand> command;
    explicit RenderCounter(vtkRenderer* renderer) {
        command->SetClientData(&count);
        command->SetCallback([](vtkObject*, unsigned long, void* client, void*) { ++*static_cast<int*>(client); });
        renderer->AddObserver(vtkCommand::StartEvent, command);
    }
};

// Before show there is no OpenGL context, so Render and MakeCurrent must not start the renderer.
// Once shown, the scene is drawn, and with no actors every pixel is background.
TEST(RenderWidget, RenderBeforeShowDrawsNothingAndTheShownWidgetDrawsTheScene) {
    qtvtk::RenderWidget widget;
    vtkNew<vtkRenderer> renderer;
    renderer->SetBackground(kBackground, kBackground, kBackground);
    RenderCounter renders(renderer);
    widget.GetRenderWindow()->AddRenderer(renderer);
    widget.Initialize();
    widget.GetRenderWindow()->Render();
    widget.GetRenderWindow()->MakeCurrent();
    EXPECT_EQ(renders.count, 0) << "drawn without an OpenGL context";

    widget.resize(160, 120);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const QImage image = widget.grabFramebuffer();
    EXPECT_GT(renders.count, 0);
    EXPECT_EQ(countPixels(image).background, image.width() * image.height());
}

// A second Finalize must be harmless. Afterwards Render draws nothing, so the grab has neither
// background nor red, and mouse input leaves the camera unturned.
TEST(RenderWidget, FinalizeIsIdempotentAndStopsDrawing) {
    Shown s;
    s.widget->GetRenderWindow()->MakeCurrent();
    s.widget->Finalize();
    EXPECT_TRUE(s.widget->isFinalized());
    s.widget->Finalize();
    s.widget->GetRenderWindow()->Render();   // no context any more: nothing happens
    const PixelCount n = countPixels(s.widget->grabFramebuffer());
    EXPECT_EQ(n.reddish, 0);
    EXPECT_EQ(n.background, 0);
    // Input after finalising reaches nothing.
    const auto before = direction(s.camera());
    QTest::mousePress(s.widget.get(), Qt::LeftButton, {}, QPoint(160, 120));
    QTest::mouseMove(s.widget.get(), QPoint(220, 160));
    QTest::mouseRelease(s.widget.get(), Qt::LeftButton, {}, QPoint(220, 160));
    EXPECT_EQ(direction(s.camera()), before);
    // reset destroys the widget before the renderer and actor. Members go in reverse order, so
    // otherwise the widget, declared first, would be destroyed last.
    s.widget.reset();
}

// Finalized before it is ever shown, the widget never starts the renderer. Show and Render leave
// the centre black.
TEST(RenderWidget, AWidgetFinalizedBeforeShowDrawsNoSceneAndIsDestroyedSafely) {
    auto widget = std::make_unique<qtvtk::RenderWidget>();
    vtkNew<vtkRenderer> renderer;
    renderer->SetBackground(kBackground, kBackground, kBackground);
    RenderCounter renders(renderer);
    widget->GetRenderWindow()->AddRenderer(renderer);
    widget->Finalize();
    widget->Finalize();
    widget->resize(160, 120);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    widget->GetRenderWindow()->Render();
    const QImage image = widget->grabFramebuffer();
    EXPECT_EQ(renders.count, 0);
    const PixelCount n = countPixels(image);
    EXPECT_EQ(n.background, 0);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0, 0, 0));
    widget.reset();
}

// The widget is a child in a layout here, not a window of its own. Its pure green background must
// reach the centre.
TEST(RenderWidget, WorksInsideALayoutOfAnotherWindow) {
    // The view puts the widget into a layout; the widget must draw there too.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* widget = new qtvtk::RenderWidget(&window);
    layout->addWidget(widget, 1);
    vtkNew<vtkRenderer> renderer;
    renderer->SetBackground(0.0, 1.0, 0.0);
    widget->GetRenderWindow()->AddRenderer(renderer);
    window.resize(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = widget->grabFramebuffer();
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_EQ(centre.green(), 255);
    EXPECT_EQ(centre.red(), 0);
}

// VTK counts from the bottom-left in device pixels. With a ratio of 1 and a height of 240, Qt's y
// = 50 becomes 240 - 50 - 1 = 189, and x = 100 stays 100. The render window size is in device
// pixels too.
TEST(RenderWidget, EventPositionsAreDevicePixelsCountedFromTheBottom) {
    Shown s;
    const double dpr = s.widget->devicePixelRatioF();
    const QPointF at(100, 50);
    QMouseEvent move(QEvent::MouseMove, at, s.widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(s.widget.get(), &move);
    const int* pos = s.widget->GetInteractor()->GetEventPosition();
    const int deviceHeight = int(std::lround(s.widget->height() * dpr));
    EXPECT_EQ(pos[0], int(std::lround(100 * dpr)));
    EXPECT_EQ(pos[1], deviceHeight - int(std::lround(50 * dpr)) - 1);
    const int* size = s.widget->GetRenderWindow()->GetSize();
    EXPECT_EQ(size[0], int(std::lround(s.widget->width() * dpr)));
    EXPECT_EQ(size[1], deviceHeight);
}

TEST(RenderWidget, KeepsDrawingAfterMovingToAnotherWindow) {
    // A new top-level window gives the widget a new OpenGL context.
    Shown s;
    QWidget other;
    auto* layout = new QVBoxLayout(&other);
    other.resize(300, 260);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Adding the widget to the other window's layout reparents it, and it must still draw the red
    // surface there.
    layout->addWidget(s.widget.get());
    s.widget->show();
    QApplication::processEvents();
    const PixelCount n = countPixels(s.widget->grabFramebuffer());
    EXPECT_GT(n.reddish, 0);
    // Taking the widget out and clearing its parent keeps `other`, when destroyed, from deleting a
    // widget that the unique_ptr also owns.
    layout->removeWidget(s.widget.get());
    s.widget->setParent(nullptr);
}

// A parent that, like the 3-D view, holds the render widget in a layout and
// switches a camera orientation widget on at its first show.
class OrientationHost : public QWidget {
public:
    // The renderer and the orientation widget's parent renderer are set up before Initialize and
    // Start. The orientation widget is only switched on at first show.
    OrientationHost() {
        auto* layout = new QVBoxLayout(this);
        view = new qtvtk::RenderWidget(this);
        layout->addWidget(view, 1);
        renderer->SetBackground(kBackground, kBackground, kBackground);
        view->GetRenderWindow()->AddRenderer(renderer);
        orientation->SetParentRenderer(renderer);
        view->Initialize();
        view->Start();
    }
    qtvtk::RenderWidget* view;
    vtkNew<vtkRenderer> renderer;
    vtkNew<vtkCameraOrientationWidget> orientation;

protected:
    // On the first show only, one Render runs before the orientation widget is turned on; shown_
    // keeps later shows from doing it again.
    void showEvent(QShowEvent* event) override {
        if (!shown_) {
            view->GetRenderWindow()->Render();
            orientation->On();
            shown_ = true;
        }
        QWidget::showEvent(event);
    }

private:
    bool shown_ = false;
};

// The orientation widget must share the view's interactor and add a second renderer. While on it
// draws something over the plain background, and when off nothing but background is left.
TEST(RenderWidget, HostsACameraOrientationWidget) {
    // The orientation widget takes the interactor from the parent renderer's
    // window and draws in a renderer of its own over the scene.
    OrientationHost host;
    EXPECT_EQ(host.orientation->GetInteractor(), host.view->GetInteractor());
    EXPECT_EQ(host.view->GetRenderWindow()->GetRenderers()->GetNumberOfItems(), 2);
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const PixelCount on = countPixels(host.view->grabFramebuffer());
    EXPECT_GT(on.reddish + on.other, 0) << "nothing drawn over the background";
    host.orientation->Off();
    const PixelCount off = countPixels(host.view->grabFramebuffer());
    EXPECT_EQ(off.other + off.reddish, 0);
    // The render widget may go first; the scene objects outlive it safely.
    host.orientation->On();
    // Deleting the child view removes it from the host, so the host does not delete it again. The
    // orientation widget must then survive Off without its window.
    delete host.view;
    host.view = nullptr;
    host.orientation->Off();
}

// Reads the Linux process memory map. The first two checks confirm the map lists Qt 6 and VTK at
// all; the last two require that no Qt 5 library and no libvtkGUISupportQt are loaded.
TEST(RenderWidget, NoQt5LibraryIsLoaded) {
    QFile maps("/proc/self/maps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(maps.readAll());
    EXPECT_TRUE(text.contains("libQt6Core")) << "sanity: the map lists Qt 6";
    EXPECT_TRUE(text.contains("libvtkRenderingOpenGL2")) << "sanity: the map lists VTK";
    EXPECT_FALSE(text.contains("libQt5")) << "a Qt 5 library is loaded";
    EXPECT_FALSE(text.contains("libvtkGUISupportQt")) << "VTK's Qt 5 module is loaded";
}
