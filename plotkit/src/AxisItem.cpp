/*
 * Draws a plot axis as a strip with a baseline, tick marks and numeric labels, either on the left
 * (vertical) or at the bottom (horizontal). The axis gets its range in one of two ways: setRange
 * sets it directly, or, after linkToView, followView copies it from the ViewBox's view rectangle
 * each time the view emits sigRangeChanged. Both paths store low_/high_ and schedule a repaint.
 * paint chooses a round tick step from the strip's pixel length. It then maps each tick value to a
 * pixel using the same orientation rules as the view, including an inverted y direction.
 */
#include "plotkit/AxisItem.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plotkit/Config.h"
#include "plotkit/ViewBox.h"

namespace plotkit {
namespace {

// A round tick spacing giving about `target` ticks over `span`.
double tickStep(double span, int target) {
    // A zero, negative or NaN span falls back to a step of 1, which keeps the logarithm below
    // defined.
    if (!(span > 0)) return 1.0;
    const double raw = span / target;
    // mag is the power of ten at or below raw. For example, span 7 with target 4 gives raw 1.75
    // and mag 1, so the loop returns 2.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * mag) return m * mag;
    return 10.0 * mag;
}

}  // namespace

// The fixed thicknesses of 40 (left) and 22 (bottom) are the same sizes ColorBarItem reserves for
// its axis strip. No mouse buttons are accepted, so clicks reach the items underneath.
AxisItem::AxisItem(Side side, QGraphicsItem* parent) : QGraphicsWidget(parent), side_(side) {
    if (side == Side::Left) {
        setPreferredWidth(40);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setPreferredHeight(22);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    setAcceptedMouseButtons(Qt::NoButton);
}

void AxisItem::linkToView(ViewBox* view) {
    view_ = view;
    // The view must not be null, because followView dereferences view_ at once and on every range
    // change.
    connect(view, &ViewBox::sigRangeChanged, this, &AxisItem::followView);
    followView();
}

// Only a left axis copies the view's y inversion; a bottom axis keeps whatever inverted_ already
// holds.
void AxisItem::followView() {
    const QRectF r = view_->viewRect();
    if (side_ == Side::Left) {
        low_ = r.top();
        high_ = r.bottom();
        inverted_ = view_->yInverted();
    } else {
        low_ = r.left();
        high_ = r.right();
    }
    update();
}

void AxisItem::setRange(double low, double high) {
    low_ = low;
    high_ = high;
    update();
}

void AxisItem::setInverted(bool inverted) {
    inverted_ = inverted;
    update();
}

void AxisItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF r = rect();
    // An empty strip or an empty, reversed or NaN range draws nothing, which also keeps toPixel
    // from dividing by zero.
    if (r.isEmpty() || !(high_ > low_)) return;
    const QColor fg = getConfigColor(QStringLiteral("foreground"));
    painter->setPen(QPen(fg, 0));
    QFont font = painter->font();
    font.setPointSizeF(7.5);
    painter->setFont(font);
    const QFontMetricsF fm(font);
    const double length = side_ == Side::Left ? r.height() : r.width();
    // Aims at about one tick per 60 pixels, with at least 2. For example, a 300 px tall strip asks
    // for 5 ticks.
    const double step = tickStep(high_ - low_, std::max(2, int(length / 60.0)));
    auto toPixel = [&](double v) {
        const double f = (v - low_) / (high_ - low_);
        if (side_ == Side::Bottom) return r.left() + f * r.width();
        // Unless inverted, larger values sit higher: low_ maps to the bottom edge and high_ to the
        // top.
        return inverted_ ? r.top() + f * r.height() : r.bottom() - f * r.height();
    };
    if (side_ == Side::Left) painter->drawLine(r.topRight(), r.bottomRight());
    else painter->drawLine(r.topLeft(), r.topRight());
    // Starts at the first multiple of step at or above low_. The step*1e-9 slack keeps a last tick
    // that rounding pushed just past high_. For example, low 0.3, high 2.1 and step 0.5 give ticks
    // 0.5, 1, 1.5 and 2.
    for (double v = std::ceil(low_ / step) * step; v <= high_ + step * 1e-9; v += step) {
        const double p = toPixel(v);
        // Values within step*1e-9 of zero print as 0 instead of a tiny exponent left over from the
        // repeated additions.
        const QString label = QString::number(std::abs(v) < step * 1e-9 ? 0.0 : v, 'g', 6);
        if (side_ == Side::Left) {
            painter->drawLine(QPointF(r.right() - 4, p), QPointF(r.right(), p));
            painter->drawText(QRectF(r.left(), p - fm.height() / 2, r.width() - 6, fm.height()),
                              Qt::AlignRight | Qt::AlignVCenter, label);
        } else {
            painter->drawLine(QPointF(p, r.top()), QPointF(p, r.top() + 4));
            const double w = fm.horizontalAdvance(label);
            // The label is centred on its tick but clamped so that it stays inside the strip.
            painter->drawText(QPointF(std::clamp(p - w / 2, r.left(), r.right() - w), r.top() + 5 + fm.ascent()),
                              label);
        }
    }
}

}  // namespace plotkit
