#pragma once
// Drawing helpers shared by the icon tools: every glyph is drawn with QPainter
// in a unit square, (0, 0) top left and (1, 1) bottom right.

#include <QColor>
#include <QPainter>
#include <QPen>
#include <functional>

namespace icon_painting {

// Draws a glyph in the unit square.
using Draw = std::function<void(QPainter&)>;

// A pen with round caps and joins; `width` is a fraction of the icon's size.
inline QPen pen(const QColor& c, double width) {
    QPen p(c, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

}  // namespace icon_painting
