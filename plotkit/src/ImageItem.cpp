/*
 * Turns float sample data into a premultiplied ARGB QImage and draws it at one scene unit per
 * pixel. Grey data is scaled by the levels into one of 256 lookup-table entries. Data with 3 or 4
 * channels has every channel scaled by the same levels. setImage and setImageRGBA copy their input
 * into source_ as floats and call setSource, which records shape and levels and calls render.
 * setLevels, setColorMap and setLookupTable re-render from source_. setImage(QImage) stores a
 * ready-made image with no source data.
 */
#include "plotkit/ImageItem.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace plotkit {
namespace {

void checkShape(const void* data, int rows, int cols, int channels) {
    // Zero rows or columns are allowed and give an empty image, so data may be null in that case.
    if (rows < 0 || cols < 0) throw std::invalid_argument("image size must not be negative");
    if (channels < 1 || channels > 4 || channels == 2)
        throw std::invalid_argument("an image has 1, 3 or 4 channels");
    if (!data && rows > 0 && cols > 0) throw std::invalid_argument("image data missing");
}

// Maps a value between the levels to 0..255 (the nearest of 256 even steps).
struct LevelScale {
    double low, span;
    bool flat;
    // The scale is flat when high is not above low, including NaN levels; it then gives a step at
    // low.
    explicit LevelScale(Levels l) : low(l.low), span(l.high - l.low), flat(!(l.high > l.low)) {}
    int operator()(float v) const {
        const double d = double(v) - low;
        if (flat) return d > 0.0 ? 255 : 0;
        // Multiply before dividing so that halves fall exactly on .5.
        const double t = d * 255.0 / span;
        if (t <= 0.0) return 0;
        if (t >= 255.0) return 255;
        return int(t + 0.5);
    }
};

// The levels 0..255 (every B-frame and colour overlay): the nearest whole value,
// in single precision, which gives the same result as LevelScale there.
struct ByteScale {
    int operator()(float v) const {
        // Negative values and NaN both give 0.
        if (!(v > 0.0f)) return 0;
        if (v >= 255.0f) return 255;
        return int(v + 0.5f);
    }
};

// One pass over the pixels into a premultiplied ARGB image.
template <typename Scale>
void convertPixels(QImage& image, const float* src, int rows, int cols, int channels, const std::vector<QRgb>& lut,
                   const Scale& scale) {
    if (channels == 1) {
        // Value -> table index -> colour. NaN is transparent.
        for (int r = 0; r < rows; ++r) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
            const float* row = src + std::size_t(r) * std::size_t(cols);
            for (int c = 0; c < cols; ++c) {
                const float v = row[c];
                // v == v is false only for NaN.
                line[c] = v == v ? lut[std::size_t(scale(v))] : 0u;
            }
        }
        return;
    }
    for (int r = 0; r < rows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        const float* px = src + std::size_t(r) * std::size_t(cols) * std::size_t(channels);
        for (int c = 0; c < cols; ++c, px += channels) {
            // An alpha channel of 0 or NaN makes the whole pixel 0, fully transparent.
            const int a = channels == 4 ? (px[3] == px[3] ? scale(px[3]) : 0) : 255;
            // The colour is premultiplied, as Format_ARGB32_Premultiplied requires.
            line[c] = a == 0 ? 0u : qPremultiply(qRgba(scale(px[0]), scale(px[1]), scale(px[2]), a));
        }
    }
}

}  // namespace

ImageItem::ImageItem(QGraphicsItem* parent) : GraphicsObject(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(ItemUsesExtendedStyleOption, false);
    setColorMap(colormap::get(QStringLiteral("CET-L1")));
}

template <typename T>
void ImageItem::setImage(const T* data, int rows, int cols, std::optional<Levels> levels) {
    checkShape(data, rows, cols, 1);
    const std::size_t n = std::size_t(rows) * std::size_t(cols);
    source_.resize(n);
    for (std::size_t i = 0; i < n; ++i) source_[i] = float(data[i]);
    if (!levels) {
        // Automatic levels are the finite minimum and maximum, ignoring NaN and ±inf. For example,
        // {2, NaN, 7} gives 2..7. With no finite value, the levels fall back to 0..1.
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (float v : source_)
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        levels = lo <= hi ? Levels{lo, hi} : Levels{0.0, 1.0};
    }
    setSource(rows, cols, 1, levels);
}

template <typename T>
void ImageItem::setImageRGBA(const T* data, int rows, int cols, int channels, std::optional<Levels> levels) {
    checkShape(data, rows, cols, channels);
    if (channels == 1) throw std::invalid_argument("a colour image has 3 or 4 channels");
    const std::size_t n = std::size_t(rows) * std::size_t(cols) * std::size_t(channels);
    source_.assign(data, data + n);
    // Colour data without levels is treated as 0..255.
    setSource(rows, cols, channels, levels.value_or(Levels{0.0, 255.0}));
}

void ImageItem::setImage(QImage image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool resized = image.height() != rows_ || image.width() != cols_;
    // prepareGeometryChange must come before the size change, because boundingRect follows rows_
    // and cols_.
    if (resized) prepareGeometryChange();
    // An empty source_ with more than one channel marks a ready-coloured image, which render
    // leaves untouched.
    source_.clear();
    rows_ = image.height();
    cols_ = image.width();
    channels_ = 4;
    image_ = std::move(image);
    update();
    if (resized) emit boundsChanged();
    emit imageChanged();
}

void ImageItem::setSource(int rows, int cols, int channels, std::optional<Levels> levels) {
    const bool resized = rows != rows_ || cols != cols_;
    if (resized) prepareGeometryChange();
    rows_ = rows;
    cols_ = cols;
    channels_ = channels;
    levels_ = levels;
    render();
    if (resized) emit boundsChanged();
    emit imageChanged();
}

void ImageItem::clear() {
    // An item that is already empty is left alone, so no signals are sent.
    if (isEmpty() && source_.empty()) return;
    prepareGeometryChange();
    source_.clear();
    rows_ = cols_ = channels_ = 0;
    image_ = QImage();
    update();
    emit boundsChanged();
    emit imageChanged();
}

void ImageItem::setLevels(Levels levels) {
    // The same window again changes no pixel: a caller that sets it at every
    // redraw (the en-face plot at each frame step) costs no conversion.
    if (levels_ == levels) return;
    levels_ = levels;
    render();
}

void ImageItem::setColorMap(ColorMapPtr map) {
    if (!map) throw std::invalid_argument("colour map missing");
    colorMap_ = std::move(map);
    // The table has 256 entries, matching the 0..255 indices the scales produce.
    lut_ = colorMap_->getLookupTable(256);
    // Only grey images use the lookup table, so colour images are not re-rendered.
    if (channels_ == 1) render();
}

void ImageItem::setLookupTable(std::vector<QRgb> table) {
    if (table.size() != 256) throw std::invalid_argument("a lookup table has 256 entries");
    // A raw table replaces the map, so colorMap_ becomes null.
    colorMap_.reset();
    lut_ = std::move(table);
    if (channels_ == 1) render();
}

const std::vector<float>& ImageItem::grayData() const {
    static const std::vector<float> none;
    // Returns an empty vector for colour images, so callers only ever see grey samples.
    return channels_ == 1 ? source_ : none;
}

void ImageItem::render() {
    if (isEmpty()) {
        image_ = QImage();
        update();
        return;
    }
    // A ready-coloured image has no source values to convert again.
    if (channels_ > 1 && source_.empty()) {
        update();
        return;
    }
    // The pixel buffer is reused while the size stays the same.
    if (image_.width() != cols_ || image_.height() != rows_)
        image_ = QImage(cols_, rows_, QImage::Format_ARGB32_Premultiplied);
    const Levels levels = levels_.value_or(Levels{0.0, 255.0});
    // Exact 0..255 levels take ByteScale, which gives the same indices as LevelScale there.
    if (levels == Levels{0.0, 255.0})
        convertPixels(image_, source_.data(), rows_, cols_, channels_, lut_, ByteScale{});
    else
        convertPixels(image_, source_.data(), rows_, cols_, channels_, lut_, LevelScale(levels));
    update();
}

QRectF ImageItem::boundingRect() const { return QRectF(0, 0, cols_, rows_); }

void ImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (image_.isNull()) return;
    // Without smoothing, each data pixel is drawn as a sharp block when zoomed in.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(0, 0, cols_, rows_), image_);
}

// Only float, double and uint8 inputs are instantiated, so only those element types link.
template void ImageItem::setImage<float>(const float*, int, int, std::optional<Levels>);
template void ImageItem::setImage<double>(const double*, int, int, std::optional<Levels>);
template void ImageItem::setImage<std::uint8_t>(const std::uint8_t*, int, int, std::optional<Levels>);
template void ImageItem::setImageRGBA<float>(const float*, int, int, int, std::optional<Levels>);
template void ImageItem::setImageRGBA<double>(const double*, int, int, int, std::optional<Levels>);
template void ImageItem::setImageRGBA<std::uint8_t>(const std::uint8_t*, int, int, int, std::optional<Levels>);

}  // namespace plotkit
