// Draws the icons that the plug-in's forms name by their standard icon names
// ("folder-open", "view-refresh", "help") and writes them as an icon theme:
// <out>/<theme>/index.theme and <out>/<theme>/<N>x<N>/actions/<name>.png for
// each size. The plug-in registers that theme as the fallback, so the buttons
// show their icons where the desktop has no icon theme. The output is
// committed, so neither the build nor CI runs this tool.
//
// Every glyph is drawn with QPainter from shapes in a unit square (no fonts),
// in mid tones that read on both the dark and the light theme. The output is
// the same on every run.
//
// Usage: make_theme_icons <output folder>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "IconPainting.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char* const kTheme = "quilmo-retinal-layer-segmentation";
const int kSizes[] = {16, 22, 24, 32, 48};

const QColor kFolder(0xe8, 0xa8, 0x38);
const QColor kFolderDark(0xa8, 0x6c, 0x14);
const QColor kBlue(0x3a, 0x8e, 0xe6);
const QColor kWhite(0xff, 0xff, 0xff);

using icon_painting::Draw;
using icon_painting::pen;

struct Icon {
    const char* name;
    Draw draw;
};

// An open folder: the back with its tab, and the front flap tilted open.
void folderOpen(QPainter& p) {
    QPainterPath back;
    back.moveTo(0.08, 0.84);
    back.lineTo(0.08, 0.22);
    back.lineTo(0.38, 0.22);
    back.lineTo(0.46, 0.32);
    back.lineTo(0.86, 0.32);
    back.lineTo(0.86, 0.84);
    back.closeSubpath();
    p.setPen(pen(kFolderDark, 0.06));
    p.setBrush(kFolderDark);
    p.drawPath(back);
    const QPolygonF front{{0.08, 0.86}, {0.22, 0.46}, {0.96, 0.46}, {0.82, 0.86}};
    p.setPen(pen(kFolderDark, 0.06));
    p.setBrush(kFolder);
    p.drawPolygon(front);
}

// Two arrows chasing each other round a circle.
void viewRefresh(QPainter& p) {
    const QRectF ring(0.16, 0.16, 0.68, 0.68);
    p.setPen(pen(kBlue, 0.12));
    p.setBrush(Qt::NoBrush);
    // Qt angles: counter-clockwise from three o'clock, in 1/16 degree.
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    auto head = [&p](double angleDeg, double sign) {
        const double a = angleDeg * M_PI / 180.0;
        const QPointF at(0.5 + 0.34 * std::cos(a), 0.5 - 0.34 * std::sin(a));
        // Tangent in the drawing direction (counter-clockwise on screen).
        const QPointF dir(-std::sin(a) * sign, -std::cos(a) * sign);
        const QPointF side(-dir.y(), dir.x());
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF{at + dir * 0.16, at + side * 0.13, at - side * 0.13});
    };
    head(160, 1);
    head(340, 1);
}

// A question mark in a filled circle.
void help(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    QPainterPath hook;
    hook.moveTo(0.35, 0.38);
    hook.cubicTo(0.35, 0.18, 0.65, 0.18, 0.65, 0.36);
    hook.cubicTo(0.65, 0.48, 0.5, 0.48, 0.5, 0.6);
    p.setPen(pen(kWhite, 0.11));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(0.5, 0.77), 0.07, 0.07);
}

QImage render(const Icon& icon, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size, size);
    icon.draw(p);
    p.end();
    return image;
}

QByteArray indexTheme() {
    QByteArray text =
        "[Icon Theme]\n"
        "Name=Retinal layer segmentation\n"
        "Comment=The icons the plug-in's forms name, for desktops without them\n"
        "Inherits=hicolor\n"
        "Directories=";
    QStringList dirs;
    for (int size : kSizes) dirs << QString("%1x%1/actions").arg(size);
    text += dirs.join(',').toUtf8() + "\n";
    for (int size : kSizes)
        text += QString("\n[%1x%1/actions]\nSize=%1\nContext=Actions\nType=Fixed\n").arg(size).toUtf8();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_theme_icons <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]) + "/" + kTheme);
    const std::vector<Icon> icons = {{"folder-open", folderOpen}, {"view-refresh", viewRefresh}, {"help", help}};
    for (int size : kSizes) {
        const QString folder = QString("%1x%1/actions").arg(size);
        if (!out.mkpath(folder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(out.filePath(folder)));
            return 1;
        }
        for (const Icon& icon : icons) {
            const QString path = out.filePath(folder + "/" + icon.name + ".png");
            if (!render(icon, size).save(path, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
    }
    QFile index(out.filePath("index.theme"));
    if (!index.open(QIODevice::WriteOnly) || index.write(indexTheme()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(index.fileName()));
        return 1;
    }
    return 0;
}
