/*
 * Builds the host's dark and light palettes from eight base colours each and applies the chosen
 * one to the whole application with the Fusion style.
 */
#include "HostTheme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <stdexcept>

namespace quilmo {

namespace {

// Order matters: host_palette fills these positionally.
struct Colours {
    QColor window, text, base, alternate, button, disabled, highlight, link;
};

// Tooltips reuse the alternate background, and disabled window, text and button text all use the
// disabled grey.
QPalette palette_of(const Colours& c) {
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternate);
    p.setColor(QPalette::ToolTipBase, c.alternate);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::PlaceholderText, c.disabled);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x55, 0x55));
    p.setColor(QPalette::Link, c.link);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabled);
    return p;
}

}  // namespace

// Only "dark" and "light", matched case-sensitively; any other name throws.
QPalette host_palette(const QString& theme) {
    if (theme == "dark")
        return palette_of({QColor(0x2b, 0x2b, 0x2b), QColor(0xe6, 0xe6, 0xe6), QColor(0x1e, 0x1e, 0x1e),
                           QColor(0x33, 0x33, 0x33), QColor(0x3a, 0x3a, 0x3a), QColor(0x7c, 0x7c, 0x7c),
                           QColor(0x2f, 0x7a, 0xd8), QColor(0x5a, 0xa9, 0xf5)});
    if (theme == "light")
        return palette_of({QColor(0xef, 0xef, 0xef), QColor(0x1e, 0x1e, 0x1e), QColor(0xff, 0xff, 0xff),
                           QColor(0xf5, 0xf5, 0xf5), QColor(0xe2, 0xe2, 0xe2), QColor(0x9a, 0x9a, 0x9a),
                           QColor(0x2f, 0x7a, 0xd8), QColor(0x1a, 0x6f, 0xd0)});
    throw std::invalid_argument("unknown theme '" + theme.toStdString() + "' (use dark or light)");
}

void apply_host_theme(const QString& theme) {
    // The palette is built first, so an unknown theme throws before the style is touched.
    const QPalette palette = host_palette(theme);
    // The style is replaced only when it is not already Fusion; the name is compared without
    // regard to case.
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(palette);
}

}  // namespace quilmo
