#pragma once
// The host's themes: a dark and a light palette for every window of the
// application, the host's own and those of the tools it opens.

#include <QPalette>
#include <QString>

namespace quilmo {

// The palette of "dark" or "light"; std::invalid_argument for another name.
QPalette host_palette(const QString& theme);

// Gives the whole application the theme's palette, drawn in the Fusion style
// (which follows the palette on every platform). Windows without a palette of
// their own, the tools' included, take it at once.
void apply_host_theme(const QString& theme);

}  // namespace quilmo
