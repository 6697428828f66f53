/*
 * Keeps global plot options as colour strings in a function-static hash whose defaults are
 * background and foreground. Setting a value checks it by parsing it first, and only keys that
 * already exist can be set. getConfigColor parses the stored text again on every read.
 */
#include "plotkit/Config.h"

#include <QHash>
#include <stdexcept>

namespace plotkit {
namespace {

QHash<QString, QString>& options() {
    static QHash<QString, QString> values = {
        {QStringLiteral("background"), QStringLiteral("#000000")},
        {QStringLiteral("foreground"), QStringLiteral("#969696")},
    };
    return values;
}

int hexValue(const QString& text, int from, int count) {
    bool ok = false;
    const int v = text.mid(from, count).toInt(&ok, 16);
    if (!ok) throw std::invalid_argument("not a colour: \"" + text.toStdString() + "\"");
    return v;
}

}  // namespace

QColor parseColor(const QString& text) {
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('#'))) {
        const int n = int(t.size()) - 1;
        // In #rgb form, multiplying by 17 doubles each hex digit; for example, #f80 becomes 255,
        // 136, 0.
        if (n == 3) return QColor(hexValue(t, 1, 1) * 17, hexValue(t, 2, 1) * 17, hexValue(t, 3, 1) * 17);
        if (n == 6 || n == 8) {
            // In #rrggbbaa form the alpha comes last; #rrggbb is opaque.
            const int alpha = n == 8 ? hexValue(t, 7, 2) : 255;
            return QColor(hexValue(t, 1, 2), hexValue(t, 3, 2), hexValue(t, 5, 2), alpha);
        }
        throw std::invalid_argument("not a colour: \"" + text.toStdString() + "\"");
    }
    // Text without # is handed to QColor to read as a colour name.
    const QColor named = QColor::fromString(t);
    if (!named.isValid()) throw std::invalid_argument("not a colour: \"" + text.toStdString() + "\"");
    return named;
}

void setConfigOption(const QString& name, const QString& value) {
    auto it = options().find(name);
    if (it == options().end()) throw std::invalid_argument("unknown plot option \"" + name.toStdString() + "\"");
    // Parses only so that bad text throws before anything is stored.
    parseColor(value);
    *it = value;
}

void setConfigOption(const QString& name, const QColor& value) {
    if (!value.isValid()) throw std::invalid_argument("invalid colour for plot option \"" + name.toStdString() + "\"");
    // Stores the colour as #rrggbbaa, so its alpha is kept.
    setConfigOption(name, QString::asprintf("#%02x%02x%02x%02x", value.red(), value.green(), value.blue(),
                                            value.alpha()));
}

QString getConfigOption(const QString& name) {
    auto it = options().constFind(name);
    if (it == options().cend()) throw std::invalid_argument("unknown plot option \"" + name.toStdString() + "\"");
    return *it;
}

QColor getConfigColor(const QString& name) { return parseColor(getConfigOption(name)); }

}  // namespace plotkit
