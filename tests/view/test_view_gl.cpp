// The view's 3-D scene on a real (virtual) display: its actors, reset, close
// and show again, and the view laid out inside the real main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <array>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCallbackCommand.h>
#include <vtkCameraOrientationWidget.h>
#include <vtkCommand.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRendererCollection.h>
#include <vtkRenderer.h>

#include "Fundavo.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "qtvtk/RenderWidget.h"
#include "qtvtk/Surface.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Quenfor.h"
#include "ui_Tovaril.h"
#include "view_fixture.h"

namespace {

// Returns -1 when the mapper's input is not poly data, which keeps "no surface set" apart from an
// empty surface with 0 points.
vtkIdType pointsOf(vtkPolyDataMapper* mapper) {
    auto* data = vtkPolyData::SafeDownCast(mapper->GetInput());
    return data ? data->GetNumberOfPoints() : -1;
}

// Builds a 4 x 4 height map of ones with one raised cell, giving a surface that has points, so a
// reset that empties mappers can be seen.
vtkSmartPointer<vtkPolyData> bump() {
    std::vector<double> h(16, 1.0);
    h[5] = 3.0;
    return qtvtk::surfaceFromHeightMap(h, 4, 4);
}

// Counts renders of a renderer that happen while its window is finalised.
struct FinalisedRenderWatch {
    Lamivor* view;
    int renders = 0;
    int intoFinalised = 0;
    vtkNew<vtkCallbackCommand> command;
    explicit FinalisedRenderWatch(Lamivor* v) : view(v) {
        // Client data carries the watch into the callback, because the capture-free lambda must
        // convert to a plain function pointer and cannot capture this.
        command->SetClientData(this);
        command->SetCallback([](vtkObject*, unsigned long, void* self, void*) {
            auto* w = static_cast<FinalisedRenderWatch*>(self);
            ++w->renders;
            // glView is checked before isFinalized, because the view may hold no render widget
            // while it swaps one out.
            if (w->view->glView && w->view->glView->isFinalized()) ++w->intoFinalised;
        });
        // StartEvent fires at the start of each render of this renderer, whichever render window
        // or widget triggers it.
        v->vtkRender->AddObserver(vtkCommand::StartEvent, command);
    }
};

class ViewScene : public ::testing::Test {
protected:
    // A display without OpenGL fails the test here, through ASSERT, instead of crashing later in
    // VTK calls.
    void SetUp() override { ASSERT_TRUE(VTK_AVAILABLE()) << "no OpenGL on this display"; }
    // The fixture members are built before each test and outlive the view each test creates inside
    // its body.
    ScopedDevices devices;
    FakeHost host;
};

}  // namespace

// Checks the actor order: the single curve, the interpolated curve, then the 14 boundary actors in
// LAYER_BOUNDARY_KEYS order. Code that addresses actors by index depends on this order.
TEST_F(ViewScene, SixteenActorsInTheirOrderAndTheOrientationWidgetFromTheFirstShow) {
    Lamivor v(&host);
    ASSERT_TRUE(v.glView && v.vtkRender);
    EXPECT_EQ(v._no3dLabel, nullptr);
    // glView sits at index 3 of verticalLayout_3 with stretch 1, the place the form test expects
    // for it.
    EXPECT_EQ(v.ui->verticalLayout_3->indexOf(v.glView), 3);
    EXPECT_EQ(v.ui->verticalLayout_3->stretch(3), 1);

    vtkActorCollection* actors = v.vtkRender->GetActors();
    ASSERT_EQ(actors->GetNumberOfItems(), 16);
    EXPECT_EQ(actors->GetItemAsObject(0), v.curve_vtk_actor.Get());
    EXPECT_EQ(actors->GetItemAsObject(1), v.curve_interp_vtk_actor.Get());
    ASSERT_EQ(v._multi_curve_vtk_actors.size(), 14u);
    for (std::size_t i = 0; i < 14; ++i) {
        // Each item pairs a boundary key with an (actor, mapper) pair; the actor is matched
        // against renderer slot i + 2, after the two curve actors.
        const auto& [key, pair] = v._multi_curve_vtk_actors.item(i);
        EXPECT_EQ(key, quilmo::LAYER_BOUNDARY_KEYS[i]);
        EXPECT_EQ(actors->GetItemAsObject(int(i) + 2), pair.first.Get()) << key;
        EXPECT_FALSE(pair.first->GetVisibility()) << key;
        // The boundary mappers start with empty poly data, 0 points rather than -1, and their
        // actors start hidden.
        EXPECT_EQ(pointsOf(pair.second), 0) << key;
    }
    EXPECT_TRUE(v.curve_vtk_actor->GetVisibility());
    EXPECT_TRUE(v.curve_interp_vtk_actor->GetVisibility());
    EXPECT_DOUBLE_EQ(v.curve_interp_vtk_actor->GetProperty()->GetOpacity(), 0.5);
    double bg[3];
    v.vtkRender->GetBackground(bg);
    // A background red of 0.17 is 0.17 * 255 = 43.35, which is the 43 that the pixel checks below
    // compare against.
    EXPECT_DOUBLE_EQ(bg[0], 0.17);
    // Ours and the orientation widget's own.
    EXPECT_EQ(v.glView->GetRenderWindow()->GetRenderers()->GetNumberOfItems(), 2);

    // The orientation widget stays disabled until the view is first shown; enabling it earlier has
    // no exposed window to draw into.
    EXPECT_FALSE(v.cam_orient_manipulator->GetEnabled());
    v.resize(900, 500);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    EXPECT_TRUE(v.cam_orient_manipulator->GetEnabled());
    // After the first show the init flag is cleared, so later shows do not set the widget up
    // again.
    EXPECT_FALSE(v._cam_orient_needs_init);
}

// The "Studio" entry is current after construction, and the renderer must already hold its four
// lights rather than waiting for the combo box to change.
TEST_F(ViewScene, ConstructionLeavesTheStudioLightingInForce) {
    Lamivor v(&host);
    ASSERT_EQ(v.ui->comboBox_3d_mode->currentText(), "Studio");
    struct Light {
        std::array<double, 3> position;
        double intensity;
    };
    // The lights are listed in the order the renderer holds them, each with its position and
    // intensity.
    const Light studio[] = {{{400, 400, 500}, 0.7}, {{-350, 100, 300}, 0.35}, {{0, -250, -350}, 0.45}, {{0, 500, 200}, 0.25}};
    vtkLightCollection* lights = v.vtkRender->GetLights();
    ASSERT_EQ(lights->GetNumberOfItems(), 4) << "the renderer does not hold the Studio lights";
    // The collection is traversed with a local iterator, so no state is shared with other walks
    // over the same lights.
    vtkCollectionSimpleIterator it;
    lights->InitTraversal(it);
    for (const Light& want : studio) {
        vtkLight* light = lights->GetNextLight(it);
        ASSERT_NE(light, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(light->GetPosition()[i], want.position[i]);
        EXPECT_DOUBLE_EQ(light->GetIntensity(), want.intensity);
    }
    EXPECT_DOUBLE_EQ(v.vtkRender->GetAmbient()[0], 0.12);
    // Studio lights the surfaces by their own shading, not by the ambient level.
    for (vtkActor* actor : {v.curve_vtk_actor.Get(), v._multi_curve_vtk_actors.at("ILM").first.Get()}) {
        EXPECT_DOUBLE_EQ(actor->GetProperty()->GetAmbient(), 0.0);
        EXPECT_DOUBLE_EQ(actor->GetProperty()->GetDiffuse(), 1.0);
    }
}

TEST_F(ViewScene, ResetEmptiesEverySurfaceAndHidesTheBoundaryActors) {
    Lamivor v(&host);
    v.curve_vtk_mapper->SetInputData(bump());
    v.curve_interp_vtk_mapper->SetInputData(bump());
    // The single surface is hidden first, so the check below can tell whether the reset changes
    // its visibility.
    v.curve_vtk_actor->SetVisibility(false);
    for (auto& [key, pair] : v._multi_curve_vtk_actors) {
        pair.second->SetInputData(bump());
        pair.first->SetVisibility(true);
    }
    // The reset must empty all 16 mappers and hide every boundary actor, while the single curve's
    // visibility stays as it was.
    v.reset_state();
    EXPECT_EQ(pointsOf(v.curve_vtk_mapper), 0);
    EXPECT_EQ(pointsOf(v.curve_interp_vtk_mapper), 0);
    EXPECT_FALSE(v.curve_vtk_actor->GetVisibility()) << "the reset changed the single surface's visibility";
    for (auto& [key, pair] : v._multi_curve_vtk_actors) {
        EXPECT_EQ(pointsOf(pair.second), 0) << key;
        EXPECT_FALSE(pair.first->GetVisibility()) << key;
    }
}

// Closing finalises the render widget. Later resets, redraw requests and lighting changes must not
// render into it, and showing the view again must bring a new, working widget.
TEST_F(ViewScene, CloseThenShowAgainRendersNothingIntoAFinalisedWindow) {
    Lamivor v(&host);
    FinalisedRenderWatch watch(&v);
    v.resize(900, 500);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    // The short wait lets the first frames render before the close.
    QTest::qWait(50);

    // QPointer turns null once the old render widget is deleted, which is checked after the view
    // is shown again.
    QPointer<qtvtk::RenderWidget> first = v.glView;
    // closeEvent is called directly with no event, the way a clean-up path calls it.
    v.closeEvent(nullptr);
    EXPECT_TRUE(first->isFinalized());
    // What may still come after a close: a reset for new data, a redraw request, a lighting change.
    v.reset_state();
    v.onTabChanged(true, false);
    v.ui->comboBox_3d_mode->setCurrentText("Headlight");
    // A direct Render on whatever widget glView now holds is the strongest of these calls; none of
    // them may reach a finalised window.
    v.glView->GetRenderWindow()->Render();
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.intoFinalised, 0);

    v.hide();
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    // deleteDeferred runs pending deleteLater deletions, so a replaced render widget is gone and
    // the QPointer reads null.
    deleteDeferred();
    EXPECT_FALSE(first) << "the finalised render widget was kept";
    ASSERT_TRUE(v.glView);
    EXPECT_FALSE(v.glView->isFinalized());
    // The new widget takes the old one's place in the layout, at index 3.
    EXPECT_EQ(v.ui->verticalLayout_3->indexOf(v.glView), 3);
    EXPECT_TRUE(v.cam_orient_manipulator->GetEnabled());
    const int before = watch.renders;
    v.glView->GetRenderWindow()->Render();
    QCoreApplication::processEvents();
    EXPECT_GT(watch.renders, before) << "the view shown again does not draw";
    const QImage frame = v.glView->grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    // The pixel is sampled at a quarter of the width and half the height, away from the
    // orientation widget in the top right; a red near 43 means the scene's background was drawn.
    const QColor centre = frame.pixelColor(frame.width() / 4, frame.height() / 2);
    EXPECT_NEAR(centre.red(), 43, 3) << "not the scene's background";
    EXPECT_EQ(watch.intoFinalised, 0);
}

// Builds the real main window and checks that each pane of the view is visible, at least its
// minimum size, and fully inside the window.
TEST(ViewInMainWindow, PanesAreLaidOutAtSensibleSizesInsideTheWindow) {
    ScopedDevices devices;
    quilmo::ui::ScopedScriptedInteraction dialogs;
    {
        Fundavo w;
        // Three passes of the event loop let queued work from construction finish before the view
        // is looked up.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // The main window's member is cast to the view class; a failed cast stops the test.
        auto* view = dynamic_cast<Lamivor*>(w.Lamivor);
        ASSERT_TRUE(view);
        w.resize(1600, 1000);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(100);
        const QRect window = w.rect();

        struct Pane {
            const char* name;
            QWidget* widget;
            QSize least;
        };
        const Pane panes[] = {
            {"B-frame A", view->imgView_bframe_a, {150, 150}},
            {"B-frame B", view->imgView_bframe_b, {150, 150}},
            {"en-face", view->imgView_enface, {150, 150}},
            {"3-D", view->glView, {150, 150}},
            {"B-frame A bar", view->gr_wid_bf_a, {20, 10}},
            {"B-frame B bar", view->gr_wid_bf_b, {20, 10}},
            {"en-face bar", view->ui->horizontalLayout_31->itemAt(2)->widget(), {20, 10}},
            {"slab choice", view->ui->comboBox_enfaceA_Slab, {60, 15}},
            {"side panel", view->LayerSegCtrlPanelWidget, {150, 300}},
        };
        for (const auto& p : panes) {
            ASSERT_TRUE(p.widget) << p.name;
            EXPECT_TRUE(p.widget->isVisible()) << p.name;
            // The pane's rectangle is mapped into window coordinates, so contains checks the whole
            // pane against the window.
            const QRect r(p.widget->mapTo(&w, QPoint(0, 0)), p.widget->size());
            EXPECT_GE(r.width(), p.least.width()) << p.name;
            EXPECT_GE(r.height(), p.least.height()) << p.name;
            EXPECT_TRUE(window.contains(r)) << p.name << " lies outside the window";
        }
        for (QWidget* bar : {static_cast<QWidget*>(view->gr_wid_bf_a), static_cast<QWidget*>(view->gr_wid_bf_b)})
            EXPECT_LE(bar->height(), 22);
        // Two B-frames side by side, then the en-face column: 5 : 3.
        const double bframes = view->imgView_bframe_a->width() + view->imgView_bframe_b->width();
        // The tolerance of 0.35 is wider than in the form test, because in the real window the
        // panes' own size limits also affect the widths.
        EXPECT_NEAR(bframes / view->imgView_enface->width(), 5.0 / 3.0, 0.35);
        const QString shot = QDir::temp().filePath("quilmo_view_layout.png");
        // The screenshot is saved for inspection only; whether the save succeeds is not checked.
        w.grab().save(shot);
    }
    deleteDeferred();
}

TEST(ViewInMainWindow, OrientationWidgetShowsFromTheFirstFrameInAWindowAlreadyOnScreen) {
    ScopedDevices devices;
    quilmo::ui::ScopedScriptedInteraction dialogs;
    {
        // As the host does it: the window is on screen before its tab chain builds the view.
        Fundavo w;
        w.resize(1280, 900);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        auto* view = dynamic_cast<Lamivor*>(w.Lamivor);
        ASSERT_TRUE(view && view->glView);
        QTest::qWait(200);
        // What is on the screen, not a fresh drawing of the scene.
        const QPoint origin = view->glView->mapTo(&w, QPoint(0, 0));
        // grabWindow copies pixels from the screen, so it shows what was actually presented,
        // unlike grabFramebuffer, which would draw again.
        const QImage frame = w.screen()->grabWindow(w.winId(), origin.x(), origin.y(), view->glView->width(),
                                                    view->glView->height()).toImage();
        ASSERT_FALSE(frame.isNull());
        int drawn = 0;
        // Counts pixels in the top third of rows and the right third of columns whose red differs
        // from the background's 43 by more than 8. More than 50 such pixels means something is
        // drawn over the background there.
        for (int y = 0; y < frame.height() / 3; ++y)
            for (int x = frame.width() * 2 / 3; x < frame.width(); ++x)
                drawn += std::abs(frame.pixelColor(x, y).red() - 43) > 8;
        EXPECT_GT(drawn, 50) << "no orientation widget in the top right corner";
        frame.save(QDir::temp().filePath("quilmo_view_3d_first.png"));
    }
    deleteDeferred();
}

TEST(ViewModule, LoadsNoQt5Library) {
    // The view links more VTK modules than the render widget; none may pull Qt 5 in.
    QFile maps("/proc/self/maps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(maps.readAll());
    // Finding a VTK interaction module shows the map was read and does list the view's libraries;
    // without it, the absence of Qt 5 would prove nothing.
    EXPECT_TRUE(text.contains("libvtkInteractionWidgets")) << "sanity: the map lists the view's VTK modules";
    EXPECT_FALSE(text.contains("libQt5"));
}
