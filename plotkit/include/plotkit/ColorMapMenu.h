#pragma once
// A menu of colour maps: one sub-menu per collection ("Built-in", "External"),
// or the built-in maps directly. Each entry shows the map's ramp.

#include <QMenu>

#include "plotkit/ColorMap.h"

namespace plotkit {

class ColorMapMenu : public QMenu {
    Q_OBJECT
public:
    explicit ColorMapMenu(bool showColorMapSubMenus = true, QWidget* parent = nullptr);

    // The entry of a map, or nullptr.
    QAction* actionFor(const QString& name, ColorMapSource source) const;

signals:
    // The user chose a map.
    void sigColorMapTriggered(plotkit::ColorMapPtr map);

private:
    void addMaps(QMenu* menu, ColorMapSource source);
};

}  // namespace plotkit
