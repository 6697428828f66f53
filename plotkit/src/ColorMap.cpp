/*
 * Defines colour maps as lists of colour stops, with linear interpolation between neighbouring
 * stops. A process-wide registry is built once, on first use, from generated 256-entry tables.
 * getLookupTable resamples a map to n evenly spaced colours. colormap::get and listMaps search the
 * registry by source and name.
 */
#include "plotkit/ColorMap.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace plotkit {
namespace {

struct GeneratedTable {
    const char* name;
    ColorMapSource source;
    // Points to rows of r, g, b bytes; the registry reads exactly 256 rows from each table.
    const unsigned char (*rgb)[3];
};

#include "ColorMapTables.inc"

struct Registry {
    std::vector<ColorMapPtr> maps;
    Registry() {
        for (const auto& t : kGeneratedTables) {
            std::vector<QRgb> stops(256);
            for (int i = 0; i < 256; ++i) stops[i] = qRgb(t.rgb[i][0], t.rgb[i][1], t.rgb[i][2]);
            maps.push_back(std::make_shared<const ColorMap>(QString::fromLatin1(t.name), t.source, std::move(stops)));
        }
    }
};

const Registry& registry() {
    // A function-local static, so it is built on the first call and the language makes that
    // initialisation thread-safe.
    static const Registry r;
    return r;
}

// Rounds to the nearest integer; for example, mix(0, 255, 0.5) = lround(127.5) = 128.
int mix(int a, int b, double f) { return int(std::lround(a + (b - a) * f)); }

}  // namespace

ColorMap::ColorMap(QString name, ColorMapSource source, std::vector<QRgb> stops)
    : name_(std::move(name)), source_(source), stops_(std::move(stops)) {
    if (stops_.size() < 2) throw std::invalid_argument("a colour map needs at least two colours");
}

std::vector<QRgb> ColorMap::getLookupTable(int n) const {
    if (n < 2) throw std::invalid_argument("a lookup table needs at least two entries");
    // A request matching the stop count returns the stops unchanged, which is the 256-entry case
    // for every registry map.
    if (std::size_t(n) == stops_.size()) return stops_;
    std::vector<QRgb> out(static_cast<std::size_t>(n));
    // Dividing by n - 1 puts the first and last entries exactly on the map's ends.
    for (int i = 0; i < n; ++i) out[std::size_t(i)] = mapToColor(double(i) / (n - 1)).rgb();
    return out;
}

QColor ColorMap::mapToColor(double t) const {
    if (!(t >= 0.0)) t = 0.0;  // also NaN
    if (t > 1.0) t = 1.0;
    const double pos = t * double(stops_.size() - 1);
    // Capping i at size - 2 lets t = 1 use the last pair with f = 1. With 256 stops, t = 1 gives
    // pos 255, i 254 and f 1.
    const std::size_t i = std::min(std::size_t(pos), stops_.size() - 2);
    const double f = pos - double(i);
    const QRgb a = stops_[i], b = stops_[i + 1];
    return QColor(mix(qRed(a), qRed(b), f), mix(qGreen(a), qGreen(b), f), mix(qBlue(a), qBlue(b), f));
}

namespace colormap {

ColorMapPtr get(const QString& name, ColorMapSource source) {
    for (const auto& m : registry().maps)
        if (m->source() == source && m->name() == name) return m;
    // The error message lists every name in the requested source.
    throw std::invalid_argument("no colour map \"" + name.toStdString() + "\" in this collection; available: " +
                                listMaps(source).join(QStringLiteral(", ")).toStdString());
}

QStringList listMaps(ColorMapSource source) {
    QStringList names;
    for (const auto& m : registry().maps)
        if (m->source() == source) names << m->name();
    return names;
}

}  // namespace colormap
}  // namespace plotkit
