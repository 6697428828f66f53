// Shows the ILM boundary of a synthetic volume as a 3-D surface, coloured by height
// through a colour table, in the render widget.
//
//   vtk_demo [--quit-after-ms N] [--screenshot FILE]
//
// --screenshot saves what the widget shows, right before quitting (or one
// second after start when the program is left running).

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <vector>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "qtvtk/RenderWidget.h"
#include "qtvtk/SceneSetup.h"
#include "qtvtk/Surface.h"
#include "quilmo/utils/DemoVolume.h"

namespace {

// Dark blue through teal to pale yellow: 256 RGB entries.
std::vector<std::uint8_t> demoColours() {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        rgb.push_back(static_cast<std::uint8_t>(255 * t * t));
        rgb.push_back(static_cast<std::uint8_t>(40 + 200 * t));
        rgb.push_back(static_cast<std::uint8_t>(60 + 160 * (1 - t)));
    }
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("3-D boundary surface demo");
    parser.addHelpOption();
    QCommandLineOption quitOpt("quit-after-ms", "Quit after this many milliseconds.", "ms");
    QCommandLineOption shotOpt("screenshot", "Save the widget's picture to this file.", "file");
    parser.addOptions({quitOpt, shotOpt});
    parser.process(app);

    quilmo::utils::DemoVolumeOptions options;
    options.frames = 128;
    options.columns = 128;
    options.depth = 256;
    const auto demo = quilmo::utils::make_demo_volumes(options);
    const quilmo::Curve& boundary = demo.truth->curves.at("ILM");

    // Height above the bottom of the scan, so the surface reads like the retina.
    const std::size_t rows = boundary.shape(0), cols = boundary.shape(1);
    std::vector<double> heights(rows * cols);
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = double(options.depth) - boundary.data()[i];

    qtvtk::RenderWidget widget;
    widget.setWindowTitle(QStringLiteral("3-D surface: ILM"));
    vtkNew<vtkRenderer> renderer;
    renderer->SetBackground(0.17, 0.17, 0.17);
    widget.GetRenderWindow()->AddRenderer(renderer);

    const std::vector<std::uint8_t> colours = demoColours();
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputData(qtvtk::surfaceFromHeightMap(heights, rows, cols));
    mapper->SetLookupTable(qtvtk::lookupTableFromColours(colours, 3));
    mapper->SetScalarRange(0.0, 1.0);
    vtkNew<vtkActor> actor;
    actor->SetMapper(mapper);
    renderer->AddActor(actor);

    qtvtk::applyLightingPreset(renderer, "Studio");
    qtvtk::applyDefaultCamera(renderer);
    // Tilted a little from the top-down default so that the relief shows.
    renderer->GetActiveCamera()->Elevation(-35);
    renderer->ResetCameraClippingRange();

    widget.Initialize();
    widget.Start();
    widget.resize(640, 520);
    widget.show();

    const QString shot = parser.value(shotOpt);
    auto saveShot = [&] {
        if (shot.isEmpty()) return;
        if (!widget.grabFramebuffer().save(shot)) std::fprintf(stderr, "vtk_demo: cannot write %s\n", qPrintable(shot));
    };
    if (parser.isSet(quitOpt)) {
        QTimer::singleShot(parser.value(quitOpt).toInt(), &app, [&] {
            saveShot();
            app.quit();
        });
    } else if (!shot.isEmpty()) {
        QTimer::singleShot(1000, &app, saveShot);
    }
    QObject::connect(&app, &QApplication::aboutToQuit, [&] { widget.Finalize(); });
    return app.exec();
}
