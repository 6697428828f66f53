#pragma once
// Colour maps: named ramps sampled into lookup tables. A map is immutable and
// shared; "the same map" means the same pointer.

#include <QColor>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace plotkit {

// The collection a map belongs to: the kit's own maps, or the additional
// collection offered beside them in colour-map menus.
enum class ColorMapSource { Builtin, External };

class ColorMap {
public:
    // `stops`: at least two colours, evenly spaced from the start (0) to the end (1).
    ColorMap(QString name, ColorMapSource source, std::vector<QRgb> stops);

    const QString& name() const { return name_; }
    ColorMapSource source() const { return source_; }

    // `n` opaque colours sampled evenly from the start (entry 0) to the end
    // (entry n - 1), linearly between the stops. Throws std::invalid_argument for n < 2.
    std::vector<QRgb> getLookupTable(int n = 256) const;

    // The colour at position t (0..1, clamped).
    QColor mapToColor(double t) const;

    // Text form, for logs and menus: the map's name.
    QString toString() const { return name_; }

private:
    QString name_;
    ColorMapSource source_;
    std::vector<QRgb> stops_;
};

using ColorMapPtr = std::shared_ptr<const ColorMap>;

namespace colormap {

// The registered map of that name in that collection (the same object on every
// call). Throws std::invalid_argument naming the available maps when there is none.
ColorMapPtr get(const QString& name, ColorMapSource source = ColorMapSource::Builtin);

// Names of the maps of a collection, in menu order.
QStringList listMaps(ColorMapSource source);

}  // namespace colormap

}  // namespace plotkit
