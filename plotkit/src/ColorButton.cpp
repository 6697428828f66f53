/*
 * A push button that shows a colour swatch and edits the colour through a QColorDialog with alpha.
 * The dialog is created on the first click and then reused. color_ is the colour shown, and
 * committed_ is the last colour that was finished. Live dialog changes emit sigColorChanging. A
 * selection emits sigColorChanged only when it differs from committed_.
 */
#include "plotkit/ColorButton.h"

#include <QColorDialog>
#include <QPainter>

namespace plotkit {

ColorButton::ColorButton(const QColor& color, QWidget* parent)
    : QPushButton(parent), color_(color), committed_(color) {
    setMinimumSize(20, 16);
    connect(this, &QPushButton::clicked, this, &ColorButton::openDialog);
}

void ColorButton::setColor(const QColor& color, bool finished) {
    color_ = color;
    update();
    if (!finished) {
        emit sigColorChanging(this);
        return;
    }
    // A finished colour equal to the committed one updates the swatch but emits nothing.
    if (color == committed_) return;
    committed_ = color;
    emit sigColorChanged(this);
}

void ColorButton::openDialog() {
    if (!dialog_) {
        dialog_ = new QColorDialog(this);
        dialog_->setOption(QColorDialog::ShowAlphaChannel, true);
        connect(dialog_, &QColorDialog::currentColorChanged, this, [this](const QColor& c) { setColor(c, false); });
        connect(dialog_, &QColorDialog::colorSelected, this, [this](const QColor& c) { setColor(c, true); });
        // Cancelling goes back to the colour the button had when the dialog opened.
        connect(dialog_, &QColorDialog::rejected, this, [this] { setColor(committed_, false); });
    }
    // Each opening starts the dialog from the committed colour, not from an unfinished live one.
    dialog_->setCurrentColor(committed_);
    dialog_->open();
}

void ColorButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter p(this);
    const QRect r = rect().adjusted(5, 5, -5, -5);
    // A checkerboard behind the swatch shows its transparency.
    p.fillRect(r, QBrush(Qt::white));
    // Draws 4 px grey squares every 8 px, with each 4 px row shifted by 4 to form the
    // checkerboard; intersected trims squares at the edges.
    for (int y = r.top(); y < r.bottom(); y += 4)
        for (int x = r.left() + ((y - r.top()) / 4 % 2) * 4; x < r.right(); x += 8)
            p.fillRect(QRect(x, y, 4, 4).intersected(r), QColor(200, 200, 200));
    p.fillRect(r, color_);
    p.setPen(Qt::black);
    p.drawRect(r);
}

}  // namespace plotkit
