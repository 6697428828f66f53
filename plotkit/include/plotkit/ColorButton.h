#pragma once
// A push button showing a colour swatch; a click opens a colour dialog.

#include <QColor>
#include <QPushButton>

class QColorDialog;

namespace plotkit {

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QColor& color = Qt::gray, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    // `finished` false: a live change while the dialog is open (sigColorChanging only).
    void setColor(const QColor& color, bool finished = true);

signals:
    // While the user is choosing in the dialog.
    void sigColorChanging(plotkit::ColorButton* button);
    // Once the colour has changed (never for the same colour).
    void sigColorChanged(plotkit::ColorButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();

    QColor color_;
    QColor committed_;
    QColorDialog* dialog_ = nullptr;
};

}  // namespace plotkit
