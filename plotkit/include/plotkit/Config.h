#pragma once
// Process-wide options of the plot kit. Widgets read them when they are created,
// so set them before building any plot.

#include <QColor>
#include <QString>

namespace plotkit {

// Sets an option. Known options: "background" (colour behind every
// GraphicsLayoutWidget) and "foreground" (axis lines and labels). Colours are
// texts: "#RGB", "#RRGGBB", "#RRGGBBAA" (alpha last) or a colour name; a QColor
// is kept as "#rrggbbaa". Throws std::invalid_argument for an unknown option or
// an unreadable colour, and then keeps the old value.
void setConfigOption(const QString& name, const QString& value);
void setConfigOption(const QString& name, const QColor& value);

// The current value of an option, as the text it was set with; throws
// std::invalid_argument for an unknown name.
QString getConfigOption(const QString& name);
// The current value of a colour option, read.
QColor getConfigColor(const QString& name);

// Reads a colour text. Eight hex digits are red, green, blue, alpha (QColor
// itself would read them alpha first). Throws std::invalid_argument.
QColor parseColor(const QString& text);

}  // namespace plotkit
