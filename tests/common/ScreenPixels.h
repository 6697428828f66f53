#pragma once
// Test helpers: what the display shows of a widget (not a fresh paint of it
// into an image), and simple measures on such pictures.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace quilmo_test {

// What the display shows of `region` (widget coordinates) of `w`.
inline QImage on_screen(QWidget* w, const QRect& region) {
    const QPoint origin = w->mapToGlobal(region.topLeft());
    return w->screen()->grabWindow(0, origin.x(), origin.y(), region.width(), region.height()).toImage();
}

inline QImage on_screen(QWidget* w) { return on_screen(w, w->rect()); }

// Share of the pixels whose grey level differs by more than `threshold` between two pictures of one size.
inline double changed_share(const QImage& a, const QImage& b, int threshold = 24) {
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8), gb = b.convertToFormat(QImage::Format_Grayscale8);
    if (ga.size() != gb.size() || ga.isNull()) return 0.0;
    long changed = 0;
    for (int y = 0; y < ga.height(); ++y) {
        const uchar* la = ga.constScanLine(y);
        const uchar* lb = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x) changed += std::abs(int(la[x]) - int(lb[x])) > threshold;
    }
    return double(changed) / (double(ga.width()) * ga.height());
}

// Largest difference of one colour channel.
inline int channel_distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The bounding box of the pixels that differ from `background` by more than
// `tolerance` in some channel, pixels inside `ignore` left out; empty when there are none.
inline QRect content_box(const QImage& picture, QRgb background, int tolerance, const QRect& ignore = {}) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (channel_distance(line[x], background) > tolerance && !ignore.contains(x, y))
                box = box.united(QRect(x, y, 1, 1));
    }
    return box;
}

}  // namespace quilmo_test
