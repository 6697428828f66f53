#pragma once
// A Qt widget that shows a VTK render window and forwards Qt's mouse, wheel and
// key events to the window's interactor (trackball camera by default).
//
// VTK draws into its own framebuffer in the widget's OpenGL context; every
// paint renders the scene and copies the frame into the widget. A call of
// GetRenderWindow()->Render() from anywhere draws at once (once the widget has
// its context) and schedules a repaint; before the widget is first shown it
// does nothing. The interactor never runs an event loop of its own: Qt's loop
// drives it, timers included.
//
// VTK types are only forward-declared; include the VTK headers of the classes
// you call. Do not include VTK's OpenGL loader header after this one.

#include <memory>

#include <QOpenGLWidget>
#include <QSurfaceFormat>

class vtkRenderWindow;
class vtkRenderWindowInteractor;

namespace qtvtk {

class RenderWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit RenderWidget(QWidget* parent = nullptr);
    ~RenderWidget() override;

    // The render window shown by this widget, alive as long as the widget. Its
    // interactor is GetInteractor().
    vtkRenderWindow* GetRenderWindow() const;
    vtkRenderWindowInteractor* GetInteractor() const;

    // Enables the interactor so that input reaches the interaction style.
    // Never blocks; calling it again does nothing.
    void Initialize();
    // Qt's event loop already drives the interactor: this only makes sure it is
    // initialised and returns at once.
    void Start();
    // Releases the render window's graphics resources. Afterwards nothing is
    // rendered any more and input is no longer forwarded. Safe to call again,
    // and before the widget was ever shown.
    void Finalize();
    bool isFinalized() const;

    // OpenGL 3.2 core, 8-bit RGBA, depth 24, no multisampling: what VTK's
    // OpenGL backend needs. Set on each widget, so the application's default
    // format does not matter.
    static QSurfaceFormat defaultFormat();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace qtvtk
