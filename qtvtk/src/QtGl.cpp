/*
 * Helpers that act on a QOpenGLWidget's context; before the widget has one, isContextCurrent
 * returns false and clearOpaqueBlack does nothing.
 */
#include "QtGl.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

namespace qtvtk::detail {

bool isContextCurrent(const QOpenGLWidget* widget) {
    return widget->context() && QOpenGLContext::currentContext() == widget->context();
}

void clearOpaqueBlack(QOpenGLWidget* widget) {
    if (!widget->context()) return;
    QOpenGLFunctions* f = widget->context()->functions();
    f->glClearColor(0.f, 0.f, 0.f, 1.f);
    f->glClear(GL_COLOR_BUFFER_BIT);
}

QMetaObject::Connection onContextDestroyed(QOpenGLWidget* widget, std::function<void()> onDestroy) {
    // The direct connection runs the callback synchronously while the context still exists.
    return QObject::connect(widget->context(), &QOpenGLContext::aboutToBeDestroyed, widget, std::move(onDestroy),
                            Qt::DirectConnection);
}

}  // namespace qtvtk::detail
