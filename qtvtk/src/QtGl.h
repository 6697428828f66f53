#pragma once
// The few Qt OpenGL calls the render widget needs. They live in their own file
// because Qt's OpenGL function headers cannot be included after VTK's loader.

#include <functional>

#include <QMetaObject>

class QOpenGLWidget;

namespace qtvtk::detail {

// Whether the widget's context exists and is current on this thread.
bool isContextCurrent(const QOpenGLWidget* widget);

// Clears the bound framebuffer to opaque black with Qt's own function table
// (usable before VTK has loaded its OpenGL entry points).
void clearOpaqueBlack(QOpenGLWidget* widget);

// Calls `onDestroy` right before the widget's current context goes away.
QMetaObject::Connection onContextDestroyed(QOpenGLWidget* widget, std::function<void()> onDestroy);

}  // namespace qtvtk::detail
