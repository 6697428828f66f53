/*
 * Builds a menu of colour maps. Each action shows a ramp icon and the map's name, and emits
 * sigColorMapTriggered with that map. The maps appear either in two submenus split by source or as
 * a flat list of the built-in maps.
 */
#include "plotkit/ColorMapMenu.h"

#include <QImage>
#include <QPixmap>

namespace plotkit {
namespace {

// Builds a 64×12 icon in which each column is one of 64 lookup-table colours.
QIcon rampIcon(const ColorMap& map) {
    const std::vector<QRgb> lut = map.getLookupTable(64);
    QImage img(64, 12, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, lut[std::size_t(x)]);
    return QIcon(QPixmap::fromImage(img));
}

}  // namespace

ColorMapMenu::ColorMapMenu(bool showColorMapSubMenus, QWidget* parent) : QMenu(parent) {
    setIcon(QIcon());
    if (showColorMapSubMenus) {
        addMaps(addMenu(tr("Built-in")), ColorMapSource::Builtin);
        addMaps(addMenu(tr("External")), ColorMapSource::External);
    } else {
        addMaps(this, ColorMapSource::Builtin);
    }
}

void ColorMapMenu::addMaps(QMenu* menu, ColorMapSource source) {
    for (const QString& name : colormap::listMaps(source)) {
        ColorMapPtr map = colormap::get(name, source);
        QAction* action = menu->addAction(rampIcon(*map), name);
        // The source is stored in the action data so actionFor can tell apart maps of the same
        // name from different sources.
        action->setData(int(source));
        connect(action, &QAction::triggered, this, [this, map] { emit sigColorMapTriggered(map); });
    }
}

QAction* ColorMapMenu::actionFor(const QString& name, ColorMapSource source) const {
    // findChildren searches recursively, so actions inside the submenus are found too.
    const auto all = findChildren<QAction*>();
    for (QAction* a : all)
        if (a->text() == name && a->data().toInt() == int(source)) return a;
    return nullptr;
}

}  // namespace plotkit
