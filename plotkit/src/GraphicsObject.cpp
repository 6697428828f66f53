/*
 * Finds the nearest ancestor that is a ViewBox by walking up the parent items; returns null when
 * there is none.
 */
#include "plotkit/GraphicsObject.h"

#include "plotkit/ViewBox.h"

namespace plotkit {

ViewBox* GraphicsObject::viewBox() const {
    for (QGraphicsItem* p = parentItem(); p; p = p->parentItem())
        if (auto* obj = p->toGraphicsObject())
            if (auto* vb = qobject_cast<ViewBox*>(obj)) return vb;
    return nullptr;
}

}  // namespace plotkit
