#pragma once
// The icons the package's forms name by their standard icon names
// ("folder-open", "view-refresh", "help"), shipped as an icon theme in the
// package's icons/ folder so that no button is blank on a desktop without an
// icon theme.

// The name of the shipped icon theme.
inline constexpr const char* kPackageIconTheme = "quilmo-retinal-layer-segmentation";

// Makes the shipped theme Qt's fallback icon theme (the theme itself where
// the desktop has none) and its 48-pixel icons a fallback search path, once
// per module; the desktop's own theme keeps the first say. A fallback theme the host chose itself is left in place (the
// search path still finds the icons). Call it before building a form that
// names such icons. The icons folder is found beside the module this code is
// linked into, or one folder up; a missing folder is logged and changes nothing.
void registerPackageIcons();
