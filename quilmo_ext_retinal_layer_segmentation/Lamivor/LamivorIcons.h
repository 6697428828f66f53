#pragma once
// The view's icon table: fifteen named PNG images carried as base64 text and
// decoded on every request (nothing is cached). The main window takes its
// window icon from the same table.

#include <span>

#include <QByteArray>
#include <QIcon>
#include <QString>

namespace lamivor {

struct IconEntry {
    const char* name;
    const char* base64;  // standard alphabet, padded
};

// The table in lookup order: "windowIcon", "hlayout", "vlayout", "fast",
// "slow", "normalSize", "reset", "OFF", "ON", "run", "run-disabled",
// "transpose-on", "transpose-off", "expand", "collapse".
std::span<const IconEntry> iconTable();

// Base64 PNG text to an icon. Characters outside the base64 alphabet are
// skipped; text that does not decode to an image gives an empty icon, silently.
QIcon _iconFromBase64(const QByteArray& base64);

// A new icon of the first entry named exactly iconName (case and blanks
// count), or a null icon when no entry has that name.
QIcon getIcon(const QString& iconName);

}  // namespace lamivor
