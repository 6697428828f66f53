#pragma once
// An image in data coordinates: pixel (row r, column c) covers [c, c+1) x [r, r+1).
// A single-channel image is coloured through a 256-entry lookup table spread
// between two levels; a colour image (3 or 4 channels on the last axis, straight
// alpha) is shown with its own colours and ignores the colour map. Either kind is
// converted in one pass over the pixels into a premultiplied ARGB image.

#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

#include "plotkit/ColorMap.h"
#include "plotkit/GraphicsObject.h"

namespace plotkit {

struct Levels {
    double low = 0.0;
    double high = 255.0;
    bool operator==(const Levels&) const = default;
};

class ImageItem : public GraphicsObject {
    Q_OBJECT
public:
    explicit ImageItem(QGraphicsItem* parent = nullptr);

    // Single-channel image, row-major rows x cols. Values at or below `low` take
    // table entry 0, at or above `high` entry 255, between them the nearest entry;
    // NaN is transparent. Without levels the finite minimum and maximum are used.
    // Throws std::invalid_argument for negative sizes or a null pointer with pixels.
    template <typename T>
    void setImage(const T* data, int rows, int cols, std::optional<Levels> levels = std::nullopt);

    // Colour image, row-major rows x cols x channels (3 or 4). Each channel is
    // scaled from the levels (default 0..255) to 0..255; a missing alpha is opaque.
    template <typename T>
    void setImageRGBA(const T* data, int rows, int cols, int channels, std::optional<Levels> levels = std::nullopt);

    // A ready-coloured image (rows x cols, any format with or without alpha),
    // shown as it is: levels and colour map do not apply to it.
    void setImage(QImage image);

    // Drops the image; the item then shows nothing and has empty bounds.
    void clear();

    void setLevels(Levels levels);
    std::optional<Levels> levels() const { return levels_; }

    // Colour map of single-channel images (default: the linear grey "CET-L1").
    void setColorMap(ColorMapPtr map);
    ColorMapPtr colorMap() const { return colorMap_; }
    // A raw table of 256 colours instead of a map (colorMap() is then null).
    void setLookupTable(std::vector<QRgb> table);

    bool isEmpty() const { return rows_ == 0 || cols_ == 0; }
    int width() const { return cols_; }
    int height() const { return rows_; }
    bool isColorImage() const { return channels_ > 1; }
    // The converted image, rows x cols.
    const QImage& qimage() const { return image_; }
    // Source values of a single-channel image (row-major), empty otherwise.
    const std::vector<float>& grayData() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void imageChanged();

private:
    void setSource(int rows, int cols, int channels, std::optional<Levels> levels);
    void render();

    std::vector<float> source_;
    int rows_ = 0;
    int cols_ = 0;
    int channels_ = 0;
    std::optional<Levels> levels_;
    ColorMapPtr colorMap_;
    std::vector<QRgb> lut_;
    QImage image_;
};

}  // namespace plotkit
