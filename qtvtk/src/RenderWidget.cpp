// VTK's OpenGL loader must come before any Qt OpenGL header.
#include <vtk_glew.h>

#include "qtvtk/RenderWidget.h"

#include <cmath>
#include <string>

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkNew.h>
#include <vtkOpenGLState.h>
#include <vtkSmartPointer.h>

#include "QtGl.h"
#include "TimerInteractor.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"

namespace qtvtk {

namespace {

const QLoggingCategory& log() { return quilmo::logger("qtvtk.RenderWidget"); }

// VTK key symbols (X11 names) of the keys that carry no printable text.
const char* specialKeySym(int key) {
    switch (key) {
        case Qt::Key_Left: return "Left";
        case Qt::Key_Right: return "Right";
        case Qt::Key_Up: return "Up";
        case Qt::Key_Down: return "Down";
        case Qt::Key_Return: return "Return";
        case Qt::Key_Enter: return "KP_Enter";
        case Qt::Key_Escape: return "Escape";
        case Qt::Key_Tab: return "Tab";
        case Qt::Key_Backspace: return "BackSpace";
        case Qt::Key_Delete: return "Delete";
        case Qt::Key_Home: return "Home";
        case Qt::Key_End: return "End";
        case Qt::Key_PageUp: return "Prior";
        case Qt::Key_PageDown: return "Next";
        case Qt::Key_Insert: return "Insert";
        case Qt::Key_Space: return "space";
        case Qt::Key_Shift: return "Shift_L";
        case Qt::Key_Control: return "Control_L";
        case Qt::Key_Alt: return "Alt_L";
        default: return nullptr;
    }
}

}  // namespace

struct RenderWidget::Impl {
    explicit Impl(RenderWidget* widget) : w(widget) {}

    RenderWidget* w;
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    vtkSmartPointer<detail::TimerInteractor> interactor = vtkSmartPointer<detail::TimerInteractor>::New();
    bool glReady = false;      // VTK is set up on the widget's current context
    bool finalized = false;
    bool initialized = false;
    bool inPaint = false;
    bool frameFresh = false;   // the last frame VTK drew is up to date: a paint only copies it
    int wheelAngle = 0;        // wheel rotation not yet sent, in eighths of a degree
    QMetaObject::Connection contextGone;
    unsigned long makeCurrentTag = 0, isCurrentTag = 0, frameTag = 0, renderTag = 0;

    bool forwarding() const { return !finalized; }

    void onMakeCurrent(vtkObject*, unsigned long, void*) {
        // VTK asks again and again within one render, between binding its own
        // framebuffers; Qt's makeCurrent would bind the widget's framebuffer
        // in their place each time. Only a context that is not current yet is
        // made current.
        if (inPaint || !glReady || detail::isContextCurrent(w)) return;
        w->makeCurrent();
        // Qt binds the widget's framebuffer on makeCurrent; let VTK know what is bound.
        window->GetState()->ResetFramebufferBindings();
    }

    void onIsCurrent(vtkObject*, unsigned long, void* callData) {
        *static_cast<bool*>(callData) = glReady && detail::isContextCurrent(w);
    }

    void onFrame(vtkObject*, unsigned long, void*) {
        if (inPaint || finalized) return;
        // Drawn outside a paint (someone called Render()): show it.
        frameFresh = true;
        w->update();
    }

    void onInteractorRender(vtkObject*, unsigned long, void*) {
        if (finalized) return;
        frameFresh = false;
        w->update();
    }

    QSize deviceSize() const {
        const double dpr = w->devicePixelRatioF();
        return {static_cast<int>(std::lround(w->width() * dpr)), static_cast<int>(std::lround(w->height() * dpr))};
    }

    void updateSize() {
        const QSize s = deviceSize();
        window->SetSize(s.width(), s.height());
        interactor->UpdateSize(s.width(), s.height());
        window->SetDPI(static_cast<int>(std::lround(72 * w->devicePixelRatioF())));
        frameFresh = false;
    }

    // Event position in device pixels, y counted from the bottom as VTK does.
    void setPointerInfo(const QPointF& pos, Qt::KeyboardModifiers mods, int repeat = 0) {
        const double dpr = w->devicePixelRatioF();
        interactor->SetEventInformationFlipY(static_cast<int>(std::lround(pos.x() * dpr)),
                                             static_cast<int>(std::lround(pos.y() * dpr)),
                                             (mods & Qt::ControlModifier) ? 1 : 0,
                                             (mods & Qt::ShiftModifier) ? 1 : 0, 0, repeat);
        interactor->SetAltKey((mods & Qt::AltModifier) ? 1 : 0);
    }

    // A press or release of the left, middle or right button.
    void forwardButton(QMouseEvent* event, bool press, int repeat) {
        if (!forwarding()) return;
        setPointerInfo(event->position(), event->modifiers(), repeat);
        vtkRenderWindowInteractor* i = interactor;
        switch (event->button()) {
            case Qt::LeftButton: press ? i->LeftButtonPressEvent() : i->LeftButtonReleaseEvent(); break;
            case Qt::MiddleButton: press ? i->MiddleButtonPressEvent() : i->MiddleButtonReleaseEvent(); break;
            case Qt::RightButton: press ? i->RightButtonPressEvent() : i->RightButtonReleaseEvent(); break;
            default: break;
        }
    }

    // Key, modifiers and key symbol of a key event; returns the printable
    // character (0 for keys without one).
    char setKeyInfo(QKeyEvent* event) {
        const QString text = event->text();
        const char keycode =
            (text.size() == 1 && text[0].unicode() > 31 && text[0].unicode() < 127) ? char(text[0].unicode()) : 0;
        const char* special = specialKeySym(event->key());
        const std::string keysym = special ? std::string(special) : (keycode ? std::string(1, keycode) : std::string());
        const auto mods = event->modifiers();
        interactor->SetKeyEventInformation((mods & Qt::ControlModifier) ? 1 : 0, (mods & Qt::ShiftModifier) ? 1 : 0,
                                           keycode, event->isAutoRepeat() ? 1 : 0,
                                           keysym.empty() ? nullptr : keysym.c_str());
        interactor->SetAltKey((mods & Qt::AltModifier) ? 1 : 0);
        return keycode;
    }

    void releaseGraphics() {
        if (!glReady) return;
        w->makeCurrent();
        window->ReleaseGraphicsResources(window);
        glReady = false;
        window->SetReadyForRendering(false);
    }
};

QSurfaceFormat RenderWidget::defaultFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 2);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(0);
    format.setSamples(0);
    return format;
}

RenderWidget::RenderWidget(QWidget* parent) : QOpenGLWidget(parent), d(std::make_unique<Impl>(this)) {
    setFormat(defaultFormat());
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);   // hover moves reach VTK widgets too
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    vtkGenericOpenGLRenderWindow* win = d->window;
    // Nothing is drawn until the widget has an OpenGL context (initializeGL).
    win->SetReadyForRendering(false);
    win->SetOwnContext(false);
    win->SetMultiSamples(0);
    // The widget copies VTK's frame itself, into its own framebuffer.
    win->SetFrameBlitModeToNoBlit();
    win->SetSupportsOpenGL(1);
    win->SetIsDirect(1);
    d->makeCurrentTag = win->AddObserver(vtkCommand::WindowMakeCurrentEvent, d.get(), &Impl::onMakeCurrent);
    d->isCurrentTag = win->AddObserver(vtkCommand::WindowIsCurrentEvent, d.get(), &Impl::onIsCurrent);
    d->frameTag = win->AddObserver(vtkCommand::WindowFrameEvent, d.get(), &Impl::onFrame);

    // Interaction asks for a repaint instead of drawing at once; the paint draws.
    d->interactor->SetRenderWindow(win);
    d->interactor->EnableRenderOff();
    d->renderTag = d->interactor->AddObserver(vtkCommand::RenderEvent, d.get(), &Impl::onInteractorRender);
    vtkNew<vtkInteractorStyleTrackballCamera> style;
    d->interactor->SetInteractorStyle(style);
    d->updateSize();
}

RenderWidget::~RenderWidget() {
    Finalize();
    disconnect(d->contextGone);
    d->window->RemoveObserver(d->makeCurrentTag);
    d->window->RemoveObserver(d->isCurrentTag);
    d->window->RemoveObserver(d->frameTag);
    d->interactor->RemoveObserver(d->renderTag);
}

vtkRenderWindow* RenderWidget::GetRenderWindow() const { return d->window; }

vtkRenderWindowInteractor* RenderWidget::GetInteractor() const { return d->interactor; }

void RenderWidget::Initialize() {
    if (d->finalized || d->initialized) return;
    d->initialized = true;
    d->interactor->Initialize();
}

void RenderWidget::Start() { Initialize(); }

void RenderWidget::Finalize() {
    if (d->finalized) return;
    d->finalized = true;
    d->interactor->StopAllTimers();
    if (d->glReady) {
        makeCurrent();
        d->window->Finalize();
        doneCurrent();
    }
    d->glReady = false;
    d->window->SetReadyForRendering(false);
    update();
}

bool RenderWidget::isFinalized() const { return d->finalized; }

void RenderWidget::initializeGL() {
    if (d->finalized) return;
    quilmo::guarded(log(), "RenderWidget::initializeGL", [&] {
        // A new context (first show, or the widget moved to another window).
        disconnect(d->contextGone);
        d->contextGone = detail::onContextDestroyed(this, [this] { d->releaseGraphics(); });
        if (!d->window->InitializeFromCurrentContext()) {
            qCWarning(log()) << "VTK could not use the widget's OpenGL context";
            return;
        }
        d->glReady = true;
        d->window->SetReadyForRendering(true);
        d->updateSize();
    });
}

void RenderWidget::resizeGL(int, int) {
    quilmo::guarded(log(), "RenderWidget::resizeGL", [&] {
        d->updateSize();
        if (d->forwarding()) d->interactor->ConfigureEvent();
    });
}

void RenderWidget::paintGL() {
    quilmo::guarded(log(), "RenderWidget::paintGL", [&] {
        if (!d->glReady || d->finalized) {
            detail::clearOpaqueBlack(this);
            return;
        }
        d->inPaint = true;
        vtkOpenGLState* state = d->window->GetState();
        // Qt may have changed any OpenGL state since VTK last looked.
        state->Reset();
        state->Push();
        const QSize size = d->deviceSize();
        if (!d->frameFresh || d->window->GetSize()[0] != size.width() || d->window->GetSize()[1] != size.height()) {
            d->updateSize();
            d->window->Render();
        }
        state->vtkglBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
        state->vtkglDisable(GL_SCISSOR_TEST);
        d->window->BlitDisplayFramebuffer(0, 0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(),
                                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The widget is composed with its alpha: keep it opaque.
        state->vtkglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        state->vtkglClearColor(0.f, 0.f, 0.f, 1.f);
        state->vtkglClear(GL_COLOR_BUFFER_BIT);
        state->Pop();
        d->frameFresh = false;
        d->inPaint = false;
    });
    d->inPaint = false;
}

void RenderWidget::mousePressEvent(QMouseEvent* event) {
    quilmo::guarded(log(), "RenderWidget::mousePressEvent", [&] { d->forwardButton(event, true, 0); });
    event->accept();
}

void RenderWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second press with a repeat count, as VTK reports double clicks.
    quilmo::guarded(log(), "RenderWidget::mouseDoubleClickEvent", [&] { d->forwardButton(event, true, 1); });
    event->accept();
}

void RenderWidget::mouseReleaseEvent(QMouseEvent* event) {
    quilmo::guarded(log(), "RenderWidget::mouseReleaseEvent", [&] { d->forwardButton(event, false, 0); });
    event->accept();
}

void RenderWidget::mouseMoveEvent(QMouseEvent* event) {
    quilmo::guarded(log(), "RenderWidget::mouseMoveEvent", [&] {
        if (!d->forwarding()) return;
        d->setPointerInfo(event->position(), event->modifiers());
        d->interactor->MouseMoveEvent();
    });
    event->accept();
}

void RenderWidget::wheelEvent(QWheelEvent* event) {
    quilmo::guarded(log(), "RenderWidget::wheelEvent", [&] {
        if (!d->forwarding()) return;
        d->setPointerInfo(event->position(), event->modifiers());
        // One VTK wheel step per notch (120 eighths of a degree); fine-grained
        // wheels and touch pads add up until a notch is reached.
        constexpr int notch = 120;
        d->wheelAngle += event->angleDelta().y();
        while (d->wheelAngle >= notch) {
            d->interactor->MouseWheelForwardEvent();
            d->wheelAngle -= notch;
        }
        while (d->wheelAngle <= -notch) {
            d->interactor->MouseWheelBackwardEvent();
            d->wheelAngle += notch;
        }
    });
    event->accept();
}

void RenderWidget::keyPressEvent(QKeyEvent* event) {
    quilmo::guarded(log(), "RenderWidget::keyPressEvent", [&] {
        if (!d->forwarding()) return;
        const char keycode = d->setKeyInfo(event);
        d->interactor->KeyPressEvent();
        if (keycode) d->interactor->CharEvent();
    });
    // Keys stay visible to the parent too (the view steps frames with the arrow keys).
    QOpenGLWidget::keyPressEvent(event);
}

void RenderWidget::keyReleaseEvent(QKeyEvent* event) {
    quilmo::guarded(log(), "RenderWidget::keyReleaseEvent", [&] {
        if (!d->forwarding()) return;
        d->setKeyInfo(event);
        d->interactor->KeyReleaseEvent();
    });
    QOpenGLWidget::keyReleaseEvent(event);
}

void RenderWidget::enterEvent(QEnterEvent* event) {
    quilmo::guarded(log(), "RenderWidget::enterEvent", [&] {
        if (!d->forwarding()) return;
        d->setPointerInfo(event->position(), event->modifiers());
        d->interactor->EnterEvent();
    });
    QOpenGLWidget::enterEvent(event);
}

void RenderWidget::leaveEvent(QEvent* event) {
    quilmo::guarded(log(), "RenderWidget::leaveEvent", [&] {
        if (!d->forwarding()) return;
        d->interactor->LeaveEvent();
    });
    QOpenGLWidget::leaveEvent(event);
}

}  // namespace qtvtk
