#pragma once
// Base of the kit's data items (images, curves, lines): items that live in a
// view box, in data coordinates.

#include <QGraphicsObject>

namespace plotkit {

class ViewBox;

class GraphicsObject : public QGraphicsObject {
    Q_OBJECT
public:
    using QGraphicsObject::QGraphicsObject;

    // Items that span the whole view (lines) do not take part in auto-range.
    virtual bool ignoreBounds() const { return false; }
    // Called by the view box after its visible range or its size changed.
    virtual void viewChanged() {}
    // The view box this item is shown in, or nullptr.
    ViewBox* viewBox() const;

signals:
    // The item's data bounds changed (new image size, new curve data).
    void boundsChanged();
};

}  // namespace plotkit
