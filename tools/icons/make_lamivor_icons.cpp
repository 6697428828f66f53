// Draws the layer segmentation view's fifteen icons and writes them as C++ data
// (quilmo_ext_retinal_layer_segmentation/Lamivor/LamivorIconData.inc): one
// {name, base64 PNG} entry per icon, in lookup order. The output is committed,
// so neither the build nor CI runs this tool.
//
// Every glyph is drawn here with at most two colours, antialiased. Entries
// marked as palette images are then reduced to an indexed-colour PNG whose
// palette holds full transparency plus a few opacity steps of each glyph
// colour; the others are written as true colour with alpha.
//
// Usage: make_lamivor_icons <output.inc>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "IconPainting.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Neutral grey that reads on both the dark and the light theme, and the accents.
const QColor kInk(0x8c, 0x96, 0xa0);
const QColor kBlue(0x3a, 0x8e, 0xe6);
const QColor kGreen(0x3f, 0xb9, 0x50);
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kNavy(0x1f, 0x4e, 0x79);
const QColor kAmber(0xf0, 0xa0, 0x30);

using icon_painting::Draw;
using icon_painting::pen;

struct IconSpec {
    const char* name;
    int size;
    bool palette;
    std::vector<QColor> colours;  // the glyph's colours, for the palette
    Draw draw;
};

void fillRect(QPainter& p, const QColor& c, QRectF r, double radius = 0.04) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, radius, radius);
}

void arrowHead(QPainter& p, const QColor& c, QPointF tip, double angleDeg, double len) {
    // A filled triangle pointing along angleDeg (0 = right, 90 = down).
    const double a = angleDeg * M_PI / 180.0;
    const QPointF dir(std::cos(a), std::sin(a));
    const QPointF side(-dir.y(), dir.x());
    const QPointF base = tip - dir * len;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF{tip, base + side * (len * 0.6), base - side * (len * 0.6)});
}

void arrow(QPainter& p, const QColor& c, QPointF from, QPointF to, double width, double head) {
    const QPointF d = to - from;
    const double angle = std::atan2(d.y(), d.x()) * 180.0 / M_PI;
    const double len = std::hypot(d.x(), d.y());
    p.setPen(pen(c, width));
    p.drawLine(from, from + d * ((len - head * 0.8) / len));
    arrowHead(p, c, to, angle, head);
}

// Scan-direction glyph: a frame outline with three scan lines and an arrow
// along them; vertical = false draws the lines left to right.
void scanGlyph(QPainter& p, bool vertical) {
    if (vertical) {
        p.translate(0.5, 0.5);
        p.rotate(90);
        p.translate(-0.5, -0.5);
    }
    p.setPen(pen(kInk, 0.06));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.1, 0.1, 0.8, 0.8), 0.06, 0.06);
    p.setPen(pen(kBlue, 0.06));
    p.drawLine(QPointF(0.24, 0.3), QPointF(0.62, 0.3));
    p.drawLine(QPointF(0.24, 0.7), QPointF(0.62, 0.7));
    arrow(p, kBlue, QPointF(0.24, 0.5), QPointF(0.8, 0.5), 0.08, 0.2);
}

void toggleGlyph(QPainter& p, bool on) {
    const QRectF pill(0.06, 0.28, 0.88, 0.44);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawRoundedRect(pill, 0.22, 0.22);
        p.setBrush(kWhite);
        p.drawEllipse(QPointF(0.72, 0.5), 0.15, 0.15);
    } else {
        p.setPen(pen(kInk, 0.06));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(pill.adjusted(0.03, 0.03, -0.03, -0.03), 0.19, 0.19);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(0.28, 0.5), 0.13, 0.13);
    }
}

void playGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 0.06));
    p.setBrush(c);
    p.drawPolygon(QPolygonF{QPointF(0.3, 0.2), QPointF(0.3, 0.8), QPointF(0.8, 0.5)});
}

// Transpose: the main diagonal and a double arrow across it.
void transposeGlyph(QPainter& p, const QColor& arrows) {
    p.setPen(pen(kInk, 0.05));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.1, 0.1, 0.8, 0.8), 0.06, 0.06);
    QPen dashed = pen(kInk, 0.05);
    dashed.setDashPattern({1.2, 1.6});
    p.setPen(dashed);
    p.drawLine(QPointF(0.18, 0.18), QPointF(0.82, 0.82));
    arrow(p, arrows, QPointF(0.5, 0.5), QPointF(0.78, 0.22), 0.07, 0.18);
    arrow(p, arrows, QPointF(0.5, 0.5), QPointF(0.22, 0.78), 0.07, 0.18);
}

// Two arrows on a line: pointing away from the centre bar (outward) or towards it.
void sideArrowsGlyph(QPainter& p, bool outward) {
    p.setPen(pen(kInk, 0.07));
    p.drawLine(QPointF(0.5, 0.22), QPointF(0.5, 0.78));
    if (outward) {
        arrow(p, kBlue, QPointF(0.4, 0.5), QPointF(0.06, 0.5), 0.08, 0.18);
        arrow(p, kBlue, QPointF(0.6, 0.5), QPointF(0.94, 0.5), 0.08, 0.18);
    } else {
        arrow(p, kBlue, QPointF(0.06, 0.5), QPointF(0.4, 0.5), 0.08, 0.18);
        arrow(p, kBlue, QPointF(0.94, 0.5), QPointF(0.6, 0.5), 0.08, 0.18);
    }
}

std::vector<IconSpec> icons() {
    return {
        {"windowIcon", 48, false, {kNavy, kAmber},
         [](QPainter& p) {
             // A B-frame with three retinal layer boundaries.
             fillRect(p, kNavy, QRectF(0.04, 0.04, 0.92, 0.92), 0.16);
             p.setBrush(Qt::NoBrush);
             const double rows[] = {0.32, 0.52, 0.7};
             const double depth[] = {0.12, 0.07, 0.04};
             for (int i = 0; i < 3; ++i) {
                 QPainterPath path(QPointF(0.14, rows[i]));
                 path.cubicTo(QPointF(0.36, rows[i] - depth[i]), QPointF(0.44, rows[i] + depth[i] * 1.6),
                              QPointF(0.5, rows[i] + depth[i] * 1.6));
                 path.cubicTo(QPointF(0.56, rows[i] + depth[i] * 1.6), QPointF(0.64, rows[i] - depth[i]),
                              QPointF(0.86, rows[i]));
                 p.setPen(pen(kAmber, i == 2 ? 0.07 : 0.05));
                 p.drawPath(path);
             }
         }},
        {"hlayout", 48, true, {kBlue},
         [](QPainter& p) {
             fillRect(p, kBlue, QRectF(0.1, 0.18, 0.36, 0.64));
             fillRect(p, kBlue, QRectF(0.54, 0.18, 0.36, 0.64));
         }},
        {"vlayout", 48, true, {kBlue},
         [](QPainter& p) {
             fillRect(p, kBlue, QRectF(0.18, 0.1, 0.64, 0.36));
             fillRect(p, kBlue, QRectF(0.18, 0.54, 0.64, 0.36));
         }},
        {"fast", 48, false, {kInk, kBlue}, [](QPainter& p) { scanGlyph(p, false); }},
        {"slow", 48, false, {kInk, kBlue}, [](QPainter& p) { scanGlyph(p, true); }},
        {"normalSize", 48, true, {kInk, kBlue},
         [](QPainter& p) {
             // Four corner brackets around a square: shown at its own size.
             p.setPen(pen(kInk, 0.07));
             p.setBrush(Qt::NoBrush);
             const double a = 0.1, b = 0.9, l = 0.22;
             p.drawPolyline(QPolygonF{QPointF(a, a + l), QPointF(a, a), QPointF(a + l, a)});
             p.drawPolyline(QPolygonF{QPointF(b - l, a), QPointF(b, a), QPointF(b, a + l)});
             p.drawPolyline(QPolygonF{QPointF(b, b - l), QPointF(b, b), QPointF(b - l, b)});
             p.drawPolyline(QPolygonF{QPointF(a + l, b), QPointF(a, b), QPointF(a, b - l)});
             fillRect(p, kBlue, QRectF(0.32, 0.32, 0.36, 0.36));
         }},
        {"reset", 32, true, {kInk, kBlue},
         [](QPainter& p) {
             // A circular arrow around the centre.
             p.setPen(pen(kInk, 0.1));
             p.setBrush(Qt::NoBrush);
             // The arc runs counter-clockwise from 100 to 20 degrees; the head
             // continues it at its end, along the tangent.
             const double r = 0.32, end = 20 * M_PI / 180;
             p.drawArc(QRectF(0.5 - r, 0.5 - r, 2 * r, 2 * r), 100 * 16, 280 * 16);
             const QPointF tip(0.5 + r * std::cos(end), 0.5 - r * std::sin(end));
             const QPointF along(-std::sin(end), -std::cos(end));
             arrowHead(p, kBlue, tip + along * 0.14, std::atan2(along.y(), along.x()) * 180 / M_PI, 0.28);
         }},
        {"OFF", 32, true, {kInk}, [](QPainter& p) { toggleGlyph(p, false); }},
        {"ON", 32, true, {kGreen, kWhite}, [](QPainter& p) { toggleGlyph(p, true); }},
        {"run", 48, true, {kGreen}, [](QPainter& p) { playGlyph(p, kGreen); }},
        {"run-disabled", 48, true, {kInk}, [](QPainter& p) { playGlyph(p, kInk); }},
        {"transpose-on", 48, true, {kInk, kBlue}, [](QPainter& p) { transposeGlyph(p, kBlue); }},
        {"transpose-off", 48, true, {kInk}, [](QPainter& p) { transposeGlyph(p, kInk); }},
        {"expand", 48, false, {kInk, kBlue}, [](QPainter& p) { sideArrowsGlyph(p, true); }},
        {"collapse", 48, false, {kInk, kBlue}, [](QPainter& p) { sideArrowsGlyph(p, false); }},
    };
}

QImage render(const IconSpec& spec) {
    QImage img(spec.size, spec.size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(spec.size, spec.size);
    spec.draw(p);
    p.end();
    return img;
}

// Indexed colour: entry 0 fully transparent, then each glyph colour at four
// opacity steps; every pixel takes the nearest colour and the nearest step.
QImage toPalette(const QImage& argb, const std::vector<QColor>& colours) {
    const int steps[] = {64, 128, 192, 255};
    QList<QRgb> table{qRgba(0, 0, 0, 0)};
    for (const QColor& c : colours)
        for (int a : steps) table.push_back(qRgba(c.red(), c.green(), c.blue(), a));
    QImage out(argb.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb px = argb.pixel(x, y);  // unpremultiplied
            const int alpha = qAlpha(px);
            int index = 0;
            if (alpha >= 32) {
                size_t best = 0;
                int bestDistance = 1 << 30;
                for (size_t i = 0; i < colours.size(); ++i) {
                    const int dr = qRed(px) - colours[i].red(), dg = qGreen(px) - colours[i].green(),
                              db = qBlue(px) - colours[i].blue();
                    const int d = dr * dr + dg * dg + db * db;
                    if (d < bestDistance) bestDistance = d, best = i;
                }
                int step = 0;
                for (int s = 1; s < 4; ++s)
                    if (std::abs(steps[s] - alpha) < std::abs(steps[step] - alpha)) step = s;
                index = 1 + static_cast<int>(best) * 4 + step;
            }
            out.setPixel(x, y, static_cast<uint>(index));
        }
    }
    return out;
}

QByteArray png(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, "PNG")) {
        std::fprintf(stderr, "make_lamivor_icons: PNG encoding failed\n");
        std::exit(1);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_lamivor_icons <output.inc>\n");
        return 2;
    }
    std::string out = "// Generated by tools/icons/make_lamivor_icons; do not edit.\n"
                      "// {name, base64 PNG}, in lookup order.\n";
    for (const IconSpec& spec : icons()) {
        QImage img = render(spec);
        if (spec.palette) img = toPalette(img, spec.colours);
        const QByteArray b64 = png(img).toBase64();
        out += "{\"" + std::string(spec.name) + "\",\n";
        for (qsizetype i = 0; i < b64.size(); i += 96) out += " \"" + b64.mid(i, 96).toStdString() + "\"\n";
        out += "},\n";
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_lamivor_icons: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
