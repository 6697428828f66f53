// The layer segmentation view's 3-D scene on a virtual display: the surfaces
// of the en-face boundary or of every visible boundary, the default camera,
// the lighting presets and the all-curves toggle; then what the display shows
// of the 3-D pane after the user's camera reset, under the "Ambient" lighting
// and at its first picture.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLightCollection.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "render_fixture.h"
#include "Lamivor.h"
#include "ScreenPixels.h"
#include "WaitFor.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorButton.h"
#include "plotkit/ImageItem.h"
#include "plotkit/ViewBox.h"
#include "qtvtk/RenderWidget.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Tovaril.h"

using quilmo::Curve;

namespace {

// Boundary k of the record lies at depth 10 k + f + c (k: position in `keys`).
quilmo::CurveDataPtr record_of(std::size_t frames, std::size_t cols, const std::vector<std::string>& keys) {
    auto r = std::make_shared<quilmo::CurveData>();
    r->volume_size = {frames, 64, cols};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        Curve b = Curve::from_shape({frames, cols});
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < cols; ++c) b(f, c) = 10.0 * double(k) + double(f + c);
        r->curves.insert_or_assign(keys[k], b);
    }
    return r;
}

vtkPolyData* input_of(vtkPolyDataMapper* mapper) { return vtkPolyData::SafeDownCast(mapper->GetInput()); }

UpdateUIItems surfaces_only() { return {.enfaceB_img = true}; }

}  // namespace

class ViewRender3d : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VTK_AVAILABLE()) << "needs an OpenGL display";
        view = std::make_unique<Lamivor>(&host);
        view->resize(900, 700);
        view->show();
        show_volume(host, quilmo::make_array(quilmo::Array(xt::ones<float>({4, 64, 8}))));
        host.gCurve_data = record_of(4, 8, {"PVD", "ILM", "RPEBM"});
    }

    vtkActor* actor(const std::string& key) { return view->_multi_curve_vtk_actors.at(key).first; }
    vtkPolyDataMapper* mapper(const std::string& key) { return view->_multi_curve_vtk_actors.at(key).second; }

    FakeHost host;
    std::unique_ptr<Lamivor> view;
};

TEST_F(ViewRender3d, SingleSurfaceIsTheEnfaceBoundaryColouredLikeTheEnfaceMap) {
    view->ui->doubleSpinBox_enfaceA_cmbar_low->setValue(0.2);
    view->ui->doubleSpinBox_enfaceA_cmbar_high->setValue(0.8);
    view->enfaceA_cmpbar->setColorMap(plotkit::colormap::get("turbo"));
    view->_refreshGUI(surfaces_only());

    EXPECT_TRUE(view->curve_vtk_actor->GetVisibility());
    for (const auto& [key, surface] : view->_multi_curve_vtk_actors) EXPECT_FALSE(surface.first->GetVisibility()) << key;
    vtkPolyData* mesh = input_of(view->curve_vtk_mapper);
    ASSERT_NE(mesh, nullptr);
    // 4 frames x 8 columns stretched to 8 x 8; height = frames (4) - depth.
    EXPECT_EQ(mesh->GetNumberOfPoints(), 64);
    EXPECT_EQ(mesh->GetNumberOfPolys(), 49);
    double p[3];
    mesh->GetPoint(0, p);
    EXPECT_EQ(p[2], 4.0 - 10.0);  // ILM (position 1) at frame 0, column 0
    mesh->GetPoint(7 * 8 + 7, p);
    EXPECT_EQ(p[2], 4.0 - 10.0 - 3.0 - 7.0);
    EXPECT_TRUE(view->curve_vtk_mapper->GetScalarVisibility());
    double range[2];
    view->curve_vtk_mapper->GetScalarRange(range);
    EXPECT_DOUBLE_EQ(range[0], 0.2);  // the fractions themselves, not times 255
    EXPECT_DOUBLE_EQ(range[1], 0.8);
    auto* lut = vtkLookupTable::SafeDownCast(view->curve_vtk_mapper->GetLookupTable());
    ASSERT_NE(lut, nullptr);
    ASSERT_EQ(lut->GetNumberOfTableValues(), 256);
    const auto turbo = plotkit::colormap::get("turbo")->getLookupTable(256);
    for (int i : {0, 100, 255}) {
        double rgba[4];
        lut->GetTableValue(i, rgba);
        EXPECT_NEAR(rgba[0] * 255, qRed(turbo[i]), 1e-9) << i;
        EXPECT_NEAR(rgba[2] * 255, qBlue(turbo[i]), 1e-9) << i;
        EXPECT_EQ(rgba[3], 1.0) << i;
    }

    // Transposed, the grid is built from the columns x frames map: frames run along y.
    view->isTranspose = true;
    view->_refreshGUI(surfaces_only());
    mesh = input_of(view->curve_vtk_mapper);
    mesh->GetPoint(7, p);  // row 0 (column 0), last position along y: frame 3
    EXPECT_EQ(p[2], 4.0 - 10.0 - 3.0);
}

TEST_F(ViewRender3d, AllCurvesShowsEveryVisibleBoundaryInItsColour) {
    for (const auto& [key, controls] : view->curve_ui_mapping) controls.visible->setChecked(key != "RPEBM");
    view->curve_ui_mapping.at("PVD").color->setColor(QColor(255, 0, 51));
    view->ui->checkBox_all_curves_3d->setChecked(true);  // the toggle redraws the 3-D view

    EXPECT_FALSE(view->curve_vtk_actor->GetVisibility());
    EXPECT_TRUE(actor("PVD")->GetVisibility());
    EXPECT_TRUE(actor("ILM")->GetVisibility());
    EXPECT_FALSE(actor("RPEBM")->GetVisibility());
    EXPECT_EQ(input_of(mapper("RPEBM"))->GetNumberOfPoints(), 0);
    EXPECT_EQ(input_of(mapper("ILM"))->GetNumberOfPoints(), 64);
    EXPECT_FALSE(mapper("PVD")->GetScalarVisibility());
    double colour[3];
    actor("PVD")->GetProperty()->GetColor(colour);
    EXPECT_DOUBLE_EQ(colour[0], 1.0);
    EXPECT_DOUBLE_EQ(colour[1], 0.0);
    EXPECT_NEAR(colour[2], 0.2, 1e-6);
    // Boundaries the record lacks keep what they showed.
    EXPECT_FALSE(actor("EZ")->GetVisibility());

    // Unticking: the single surface again, every per-boundary surface hidden with its data kept.
    view->ui->checkBox_all_curves_3d->setChecked(false);
    EXPECT_TRUE(view->curve_vtk_actor->GetVisibility());
    EXPECT_FALSE(actor("ILM")->GetVisibility());
    EXPECT_EQ(input_of(mapper("ILM"))->GetNumberOfPoints(), 64);
}

TEST_F(ViewRender3d, TogglingAllCurvesRedrawsOnlyThe3dView) {
    QSignalSpy images(view->imgItem_bframe_oct_a, &plotkit::ImageItem::imageChanged);
    QSignalSpy enface(view->imgItem_enface, &plotkit::ImageItem::imageChanged);
    view->ui->checkBox_all_curves_3d->setChecked(true);
    view->ui->checkBox_all_curves_3d->setChecked(false);
    EXPECT_EQ(images.count(), 0);
    EXPECT_EQ(enface.count(), 0);
    EXPECT_EQ(input_of(view->curve_vtk_mapper)->GetNumberOfPoints(), 64);
}

TEST_F(ViewRender3d, WithoutARecordTheSurfacesAreEmptiedAndTheCameraStays) {
    view->ui->checkBox_all_curves_3d->setChecked(true);
    vtkCamera* camera = view->vtkRender->GetActiveCamera();
    camera->SetPosition(1, 2, 3);
    host.gCurve_data.reset();
    view->_refreshGUI(surfaces_only());
    EXPECT_EQ(view->curve_vtk_mapper->GetInput(), nullptr);
    for (const auto& [key, surface] : view->_multi_curve_vtk_actors) {
        EXPECT_FALSE(surface.first->GetVisibility()) << key;
        EXPECT_EQ(input_of(surface.second)->GetNumberOfPoints(), 0) << key;
    }
    double position[3];
    camera->GetPosition(position);
    EXPECT_EQ(position[2], 3.0);
}

TEST_F(ViewRender3d, EveryRedrawPutsTheCameraBackAboveTheSurfaces) {
    view->_refreshGUI(surfaces_only());
    vtkCamera* camera = view->vtkRender->GetActiveCamera();
    camera->Azimuth(40);
    camera->Roll(25);
    camera->Zoom(3);
    view->_refreshGUI(surfaces_only());
    double up[3], direction[3];
    camera->GetViewUp(up);
    camera->GetDirectionOfProjection(direction);
    EXPECT_NEAR(up[0], -1.0, 1e-9);
    EXPECT_NEAR(up[1], 0.0, 1e-9);
    EXPECT_NEAR(direction[2], -1.0, 1e-9);

    // The reset button puts it back too.
    camera->Azimuth(40);
    view->onResetCamera();
    camera->GetDirectionOfProjection(direction);
    EXPECT_NEAR(direction[2], -1.0, 1e-9);
}

TEST_F(ViewRender3d, MissingOrNoHeightsLeaveHolesAndAFiniteCamera) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::size_t frames, cols;
        std::function<void(quilmo::CurveData&)> spoil;
        vtkIdType points, quads;  // of the ILM surface (8 x 8 for the usual record)
    } cases[] = {
        // Frame 0 fills the first two rows of the square: two quads touch the missing depth.
        {"one depth missing", 4, 8, [&](quilmo::CurveData& r) { r.curves.at("ILM")(0, 0) = nan; }, 64, 47},
        {"every depth missing", 4, 8, [&](quilmo::CurveData& r) { r.curves.at("ILM").fill(nan); }, 64, 0},
        {"no columns", 4, 0, [](quilmo::CurveData&) {}, 0, 0},
        {"no frames", 0, 8, [](quilmo::CurveData&) {}, 0, 0},
    };
    for (const auto& c : cases) {
        host.gCurve_data = record_of(c.frames, c.cols, {"PVD", "ILM", "RPEBM"});
        c.spoil(*host.gCurve_data);
        for (const bool all : {false, true}) {
            view->ui->checkBox_all_curves_3d->setChecked(all);
            ASSERT_NO_THROW(view->_refreshGUI(surfaces_only())) << c.name;
            vtkPolyData* mesh = input_of(all ? mapper("ILM") : view->curve_vtk_mapper.GetPointer());
            ASSERT_NE(mesh, nullptr) << c.name;
            EXPECT_EQ(mesh->GetNumberOfPoints(), c.points) << c.name;
            EXPECT_EQ(mesh->GetNumberOfPolys(), c.quads) << c.name;
            double position[3], focus[3];
            view->vtkRender->GetActiveCamera()->GetPosition(position);
            view->vtkRender->GetActiveCamera()->GetFocalPoint(focus);
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(std::isfinite(position[i])) << c.name << (all ? ", all curves" : "");
                EXPECT_TRUE(std::isfinite(focus[i])) << c.name << (all ? ", all curves" : "");
            }
        }
    }
}

TEST_F(ViewRender3d, LightingModesReplaceTheLights) {
    struct Case {
        const char* mode;
        int lights;
        double ambient;
    };
    // Another text (other letter case, or none) leaves no light of the presets;
    // VTK lights a scene without lights by a headlight of its own when it renders.
    const Case cases[] = {{"Headlight", 1, 0.15}, {"Studio", 4, 0.12}, {"Three Lights", 3, 0.15},
                          {"Ambient", 1, 1.0},    {"studio", -1, 1.0}, {"", -1, 1.0}};
    for (const Case& c : cases) {
        view->_on_3d_mode_changed(c.mode);
        const int lights = view->vtkRender->GetLights()->GetNumberOfItems();
        if (c.lights >= 0) EXPECT_EQ(lights, c.lights) << c.mode;
        else EXPECT_LE(lights, 1) << c.mode;
        EXPECT_EQ(view->vtkRender->GetAmbient()[0], c.ambient) << c.mode;
    }
    view->ui->comboBox_3d_mode->setCurrentText("Headlight");  // through the combo box's signal
    EXPECT_EQ(view->vtkRender->GetLights()->GetNumberOfItems(), 1);
}

TEST_F(ViewRender3d, TransposingPutsTheCameraBackBeforeTheRedrawAndRefitsTheEnfacePlot) {
    view->_refreshGUI(UpdateUIItems::All());
    vtkCamera* camera = view->vtkRender->GetActiveCamera();
    camera->Azimuth(50);
    camera->Roll(20);
    plotkit::ViewBox* enface = view->enface_plot->getViewBox();
    enface->setRange(QRectF(0, 0, 1.5, 1.5));  // the user zoomed into a corner
    // The camera as the en-face image is redrawn: the 3-D step, which places
    // the camera too, comes after it.
    std::vector<std::array<double, 6>> cameraAtEnfaceRedraw;
    QObject::connect(view->imgItem_enface, &plotkit::ImageItem::imageChanged, view.get(), [&] {
        std::array<double, 6> c;
        camera->GetDirectionOfProjection(c.data());
        camera->GetViewUp(c.data() + 3);
        cameraAtEnfaceRedraw.push_back(c);
    });

    view->ui->pushButton_transp->click();
    ASSERT_FALSE(cameraAtEnfaceRedraw.empty()) << "the en-face image was not redrawn";
    const std::array<double, 6> placed{0, 0, -1, -1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(cameraAtEnfaceRedraw.front()[i], placed[i], 1e-9) << i;
    const QRectF image = enface->childrenBounds();
    ASSERT_FALSE(image.isEmpty());
    EXPECT_TRUE(enface->targetRect().adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(image))
        << "the transposed en-face image is not fitted into its plot";
}

namespace {

using quilmo_test::on_screen;
using quilmo_test::wait_for;

constexpr QRgb kSceneBackground = 0xff2b2b2b;  // (0.17, 0.17, 0.17) of 255

// The 3-D view as the display shows it, with a smooth surface on it: 24
// frames x 24 columns whose heights fall along both axes.
class ViewOnScreen3d : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VTK_AVAILABLE()) << "needs an OpenGL display";
        view = std::make_unique<Lamivor>(&host);
        show_volume(host, quilmo::make_array(quilmo::Array(xt::ones<float>({24, 64, 24}))));
        host.gCurve_data = record_of(24, 24, {"PVD", "ILM", "RPEBM"});
    }

    void show(QSize size) {
        view->resize(size);
        view->move(0, 0);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        const QRect pane(view->glView->mapToGlobal(QPoint(0, 0)), view->glView->size());
        ASSERT_TRUE(view->screen()->geometry().contains(pane)) << "the 3-D pane is not wholly on the display";
    }

    QImage pane() { return on_screen(view->glView); }

    // The top right corner holds the camera orientation widget.
    QRect orientationCorner() const { return QRect(view->glView->width() - 120, 0, 120, 120); }

    // Where the surface lies in the pane: what is not background, outside the orientation widget.
    QRect surfaceBox(const QImage& picture) {
        return quilmo_test::content_box(picture, kSceneBackground, 12, orientationCorner());
    }

    bool surfaceInside(const QImage& picture) {
        const QRect box = surfaceBox(picture);
        return !box.isEmpty() && box.left() >= 2 && box.top() >= 2 && box.right() <= picture.width() - 3 &&
               box.bottom() <= picture.height() - 3;
    }

    FakeHost host;
    std::unique_ptr<Lamivor> view;
};

}  // namespace

TEST_F(ViewOnScreen3d, FirstPictureDrawnBeforeThePaneIsLaidOutFitsThePane) {
    // Drawn while the view is still hidden, as the demo does it: the pane has
    // no size of its own yet.
    view->_refreshGUI(surfaces_only());
    show({640, 880});
    // A tall pane: a camera fitted to another shape cuts the surface off at the sides.
    ASSERT_GT(view->glView->height(), view->glView->width() * 1.2);
    const bool inside = wait_for([&] { return surfaceInside(pane()); }, 5000);
    const QImage picture = pane();
    if (const char* dir = std::getenv("QUILMO_TEST_SHOTS")) picture.save(QString("%1/3d_first_picture.png").arg(dir));
    const QRect box = surfaceBox(picture);
    EXPECT_TRUE(inside) << "surface at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
                        << " in a pane of " << picture.width() << "x" << picture.height();
    EXPECT_GT(box.width(), picture.width() * 0.6) << "the surface does not fill its pane";
}

TEST_F(ViewOnScreen3d, ResetButtonShowsTheDefaultCameraAtOnce) {
    show({900, 700});
    view->_refreshGUI(surfaces_only());
    ASSERT_TRUE(wait_for([&] { return surfaceInside(pane()); }, 5000));
    const QImage fitted = pane();

    vtkCamera* camera = view->vtkRender->GetActiveCamera();
    camera->Azimuth(60);
    camera->Elevation(40);
    view->glView->GetRenderWindow()->Render();
    ASSERT_TRUE(wait_for([&] { return quilmo_test::changed_share(fitted, pane()) > 0.05; }, 5000));

    // A click on the button, and no mouse over the 3-D pane afterwards.
    QTest::mouseClick(view->ui->pushButton_reset, Qt::LeftButton);
    EXPECT_TRUE(wait_for([&] { return quilmo_test::changed_share(fitted, pane()) < 0.01; }, 3000))
        << "the pane does not show the reset camera";
}

TEST_F(ViewOnScreen3d, AmbientLightingShowsTheSurfaceInItsColourMapsColours) {
    show({900, 700});
    view->_refreshGUI(surfaces_only());
    ASSERT_TRUE(wait_for([&] { return surfaceInside(pane()); }, 5000));
    const QImage studio = pane();

    view->ui->comboBox_3d_mode->setCurrentText("Ambient");
    ASSERT_TRUE(wait_for([&] { return quilmo_test::changed_share(studio, pane(), 8) > 0.05; }, 5000))
        << "the pane did not change with the lighting";
    QTest::qWait(100);
    const QImage picture = pane().convertToFormat(QImage::Format_RGB32);
    if (const char* dir = std::getenv("QUILMO_TEST_SHOTS")) picture.save(QString("%1/3d_ambient.png").arg(dir));
    const std::vector<QRgb> colours = view->enfaceA_cmpbar->colorMap()->getLookupTable(256);
    const QRect corner = orientationCorner();
    long surface = 0, inMap = 0;
    double brightness = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (corner.contains(x, y) || quilmo_test::channel_distance(p, kSceneBackground) <= 12) continue;
            ++surface;
            brightness += std::max({qRed(p), qGreen(p), qBlue(p)});
            int nearest = 255;
            for (QRgb c : colours) nearest = std::min(nearest, quilmo_test::channel_distance(p, c));
            inMap += nearest <= 16;
        }
    ASSERT_GT(surface, picture.width() * picture.height() / 10) << "no surface on the pane";
    EXPECT_GT(brightness / double(surface), 150.0) << "the surface is drawn dark";
    EXPECT_GT(double(inMap) / double(surface), 0.95) << "the surface's pixels are not the colour map's colours";
}
