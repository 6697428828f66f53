/*
 * Holds the icon table built from an included data file and turns a named entry into an icon,
 * decoding its base64 image text again on every lookup.
 */
#include "LamivorIcons.h"

#include <QImage>
#include <QPixmap>

namespace lamivor {

namespace {

// Drawn by tools/icons/make_lamivor_icons.
constexpr IconEntry kIcons[] = {
#include "LamivorIconData.inc"
};

}  // namespace

std::span<const IconEntry> iconTable() { return kIcons; }

QIcon _iconFromBase64(const QByteArray& base64) {
    const QImage image = QImage::fromData(QByteArray::fromBase64(base64));
    return QIcon(QPixmap::fromImage(image));
}

QIcon getIcon(const QString& iconName) {
    // A linear scan by exact name, so on a duplicate name the first entry wins.
    for (const IconEntry& entry : kIcons)
        if (iconName == QLatin1String(entry.name)) return _iconFromBase64(QByteArray(entry.base64));
    return QIcon();
}

}  // namespace lamivor
