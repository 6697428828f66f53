/*
 * Turns a volume, its boundary records and their flatten offsets into what the segmentation view
 * draws. The grey B-frame images come out of the volume through mat2gray. The OCTA overlay and the
 * en-face images are built from those scaled images or from height maps. Boundary rows or columns
 * are shifted by the record's flatten offset only while the view is flattened. The offset's shape
 * is checked against each boundary before any sample is read. record_base reads the record's
 * permutation text and sets the base that height maps are measured down from.
 */
#include "ViewRendering.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "quilmo/utils/DataProcessing.h"

namespace lamivor {

namespace dp = quilmo::utils::DataProcessing;
using quilmo::Array;
using quilmo::Curve;
using OffsetArray = xt::xtensor<double, 2>;

namespace {

std::string shape_text(std::size_t rows, std::size_t cols) {
    return "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
}

// Used as the test for a real boundary: a row or boundary that is all zeros (or at most 1) is left
// unshifted.
bool any_above_one(const double* values, std::size_t n) {
    return std::any_of(values, values + n, [](double v) { return v > 1.0; });
}

// A flatten offset array must give one shift per sample of the boundary it shifts.
void check_offset_fits(const quilmo::FlattenOffset& offset, const Curve& boundary, const std::string& key) {
    // A scalar offset fits any boundary, so only an offset array is compared, and it must match
    // the boundary's frames x columns exactly.
    const auto* array = std::get_if<OffsetArray>(&offset);
    if (!array || array->shape() == boundary.shape()) return;
    throw std::invalid_argument("the flatten offset of shape " + shape_text(array->shape()[0], array->shape()[1]) +
                                " does not fit boundary \"" + key + "\" of shape " +
                                shape_text(boundary.shape()[0], boundary.shape()[1]));
}

// Offset of sample (f, c); the offset's shape has been checked.
double offset_at(const quilmo::FlattenOffset& offset, std::size_t f, std::size_t c) {
    // A scalar offset shifts every sample equally; an array gives the shift of sample (f, c).
    if (const auto* scalar = std::get_if<double>(&offset)) return *scalar;
    return std::get<OffsetArray>(offset)(f, c);
}

// Row f of a boundary, for the fast-scan curves.
std::vector<double> boundary_row(const Curve& boundary, std::int64_t f, const std::string& key) {
    const std::size_t frames = boundary.shape()[0], cols = boundary.shape()[1];
    // The message counts frames from 1, so index 4 is reported as frame 5.
    if (f < 0 || std::size_t(f) >= frames)
        throw std::out_of_range("frame " + std::to_string(f + 1) + " is outside boundary \"" + key + "\" of " +
                                std::to_string(frames) + " frames");
    const double* row = boundary.data() + std::size_t(f) * cols;
    return std::vector<double>(row, row + cols);
}

void reshape(Array& a, std::size_t rows, std::size_t cols) {
    // Resizes only when the shape changes, so stepping through equally sized frames reuses the
    // same storage.
    if (a.dimension() != 2 || a.shape()[0] != rows || a.shape()[1] != cols) a.resize({rows, cols});
}

// Whole-number text as Python's int() reads it: optional blanks around an
// optional sign and decimal digits.
std::optional<long long> parse_int(std::string_view text) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // std::from_chars does not accept a leading '+', so it is stripped here; " +7 " becomes "7"
    // and parses to 7.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, an overflow, or trailing characters such as "7a" all give no value.
    if (text.empty() || err != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool fast_scan_image(const Array& volume, std::int64_t f, double low, double high, Array& out) {
    if (volume.dimension() != 3) return false;
    const std::size_t frames = volume.shape()[0], depth = volume.shape()[1], cols = volume.shape()[2];
    if (f < 0 || std::size_t(f) >= frames) return false;
    reshape(out, depth, cols);
    // mat2gray times 255 in one pass.
    dp::mat2gray(std::span<const float>(volume.data() + std::size_t(f) * depth * cols, depth * cols),
                 std::span<float>(out.data(), out.size()), low, high, 255.0);
    return true;
}

bool slow_scan_image(const Array& volume, std::int64_t c, double low, double high, Array& out) {
    if (volume.dimension() != 3) return false;
    const std::size_t frames = volume.shape()[0], depth = volume.shape()[1], cols = volume.shape()[2];
    if (c < 0 || std::size_t(c) >= cols) return false;
    reshape(out, depth, frames);
    const float* src = volume.data() + std::size_t(c);
    float* dst = out.data();
    for (std::size_t d = 0; d < depth; ++d)
        for (std::size_t fr = 0; fr < frames; ++fr) dst[d * frames + fr] = src[(fr * depth + d) * cols];
    const std::span<float> values(out.data(), out.size());
    // The gathered copy is scaled in place, because the cross-section is not contiguous in the
    // volume.
    dp::mat2gray(values, values, low, high, 255.0);
    return true;
}

void octa_overlay_image(const Array& scaled, std::span<const QRgb> table, QImage& into) {
    if (table.size() != 256)
        throw std::invalid_argument("the OCTA colour table has " + std::to_string(table.size()) +
                                    " entries, expected 256");
    if (scaled.dimension() != 2)
        throw std::invalid_argument("the OCTA overlay needs a two-dimensional image");
    const int rows = int(scaled.shape()[0]), cols = int(scaled.shape()[1]);
    if (into.width() != cols || into.height() != rows || into.format() != QImage::Format_ARGB32_Premultiplied)
        into = QImage(cols, rows, QImage::Format_ARGB32_Premultiplied);
    const float* src = scaled.data();
    for (int r = 0; r < rows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(into.scanLine(r));
        for (int c = 0; c < cols; ++c) {
            const float v = *src++;
            // The negated comparison also catches NaN, since every comparison with NaN is false.
            if (!(v > 0.0f)) {  // NaN too
                line[c] = 0u;
                continue;
            }
            // The colour drops the fraction, the opacity rounds it.
            const QRgb colour = table[std::size_t(std::min(v, 255.0f))];
            const int alpha = v >= 255.0f ? 255 : int(v + 0.5f);
            // qPremultiply scales red, green and blue by alpha, which Format_ARGB32_Premultiplied
            // requires.
            line[c] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
        }
    }
}

std::vector<std::vector<double>> left_bframe_curves(const quilmo::CurveData& record, std::int64_t f,
                                                    bool flattened) {
    std::vector<std::vector<double>> curves;
    curves.reserve(record.curves.size());
    for (const auto& [key, boundary] : record.curves) {
        // boundary_row throws before the offset is checked, so a missing frame is reported first.
        std::vector<double> row = boundary_row(boundary, f, key);
        if (flattened) {
            check_offset_fits(record.flatten_offset, boundary, key);
            // Only row f is tested here, while right_bframe_curves tests the whole boundary, so
            // the two sides can decide differently for the same row.
            if (any_above_one(row.data(), row.size()))
                for (std::size_t c = 0; c < row.size(); ++c) row[c] += offset_at(record.flatten_offset, std::size_t(f), c);
        }
        curves.push_back(std::move(row));
    }
    return curves;
}

std::vector<std::vector<double>> right_bframe_curves(const quilmo::CurveData& record, std::int64_t f,
                                                     bool flattened, bool fastScan) {
    std::vector<std::vector<double>> curves;
    curves.reserve(record.curves.size());
    for (const auto& [key, boundary] : record.curves) {
        const std::size_t frames = boundary.shape()[0], cols = boundary.shape()[1];
        bool shift = false;
        if (flattened) {
            check_offset_fits(record.flatten_offset, boundary, key);
            // The shift decision covers the whole boundary, so every frame of one boundary is
            // shifted alike.
            shift = any_above_one(boundary.data(), boundary.size());
        }
        std::vector<double> curve;
        if (fastScan) {
            curve = boundary_row(boundary, f, key);
            if (shift)
                for (std::size_t c = 0; c < cols; ++c) curve[c] += offset_at(record.flatten_offset, std::size_t(f), c);
        } else if (f < 0 || std::size_t(f) >= cols) {
            curve.assign(frames, std::numeric_limits<double>::quiet_NaN());
        } else {
            curve.resize(frames);
            for (std::size_t fr = 0; fr < frames; ++fr) {
                curve[fr] = boundary(fr, std::size_t(f));
                // The offset is read at (frame fr, column f), matching the sample it shifts.
                if (shift) curve[fr] += offset_at(record.flatten_offset, fr, std::size_t(f));
            }
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

double record_base(const quilmo::CurveData& record, std::size_t frames) {
    const std::string_view text = record.permute;
    std::vector<long long> axes;
    // Splits the text at commas and parses each piece. Parsing stops at the first piece that is
    // not an integer, and the size check below then rejects the text.
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        // When there is no further comma the length is npos, which takes the rest of the text.
        const auto axis = parse_int(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!axis) break;
        axes.push_back(*axis);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Both counts are needed: "0,1,2," parses three axes but has three commas, so it is rejected.
    if (axes.size() != 3 || std::size_t(std::count(text.begin(), text.end(), ',')) != 2)
        throw std::invalid_argument("the permutation \"" + record.permute +
                                    "\" is not three integers separated by commas");
    if (record.volume_size.empty()) return double(frames);
    if (axes[0] < 0 || std::size_t(axes[0]) >= record.volume_size.size())
        throw std::out_of_range("the permutation \"" + record.permute + "\" names axis " + std::to_string(axes[0]) +
                                " of a volume size with " + std::to_string(record.volume_size.size()) + " entries");
    // Example: permute "1,0,2" with volume_size {49, 496, 512} gives base 496.
    return double(record.volume_size[std::size_t(axes[0])]);
}

Curve boundary_height_map(const quilmo::CurveData& record, const std::string& key, bool flattened) {
    const auto it = record.curves.find(key);
    if (it == record.curves.end()) throw std::out_of_range("the segmentation has no boundary \"" + key + "\"");
    const Curve& boundary = it->second;
    // The base is worked out before anything else, so a bad permutation throws even for a boundary
    // that would need no shift.
    const double base = record_base(record, boundary.shape()[0]);
    Curve height = Curve::from_shape(boundary.shape());
    bool shift = false;
    if (flattened) {
        check_offset_fits(record.flatten_offset, boundary, key);
        shift = any_above_one(boundary.data(), boundary.size());
    }
    const std::size_t frames = boundary.shape()[0], cols = boundary.shape()[1];
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < cols; ++c)
            height(f, c) = base - (boundary(f, c) + (shift ? offset_at(record.flatten_offset, f, c) : 0.0));
    return height;
}

xt::xarray<float> enface_image(const Curve& height, bool transposed) {
    const std::size_t frames = height.shape()[0], cols = height.shape()[1];
    Array values = transposed ? Array::from_shape({cols, frames}) : Array::from_shape({frames, cols});
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < cols; ++c) {
            const float v = float(height(f, c));
            // Transposing writes column-major into a columns x frames array, so the image rows
            // become the columns.
            if (transposed) values(c, f) = v;
            else values(f, c) = v;
        }
    // The default mat2gray maps the map's minimum to 0 and its maximum to 1, and the next loop
    // stretches that to 0..255.
    const Array scaled = dp::mat2gray(values);
    xt::xarray<float> image = xt::xarray<float>::from_shape(scaled.shape());
    const float* src = scaled.data();
    float* dst = image.data();
    for (std::size_t i = 0, n = image.size(); i < n; ++i) dst[i] = src[i] * 255.0f;
    return image;
}

xt::xarray<std::uint8_t> interp_overlay_rgba(const xt::xtensor<std::uint8_t, 2>& mask, bool transposed) {
    const std::size_t frames = mask.shape()[0], cols = mask.shape()[1];
    const std::size_t rows = transposed ? cols : frames, width = transposed ? frames : cols;
    // Zero-filled, so every unset pixel is transparent black; only masked pixels are written.
    xt::xarray<std::uint8_t> rgba = xt::zeros<std::uint8_t>(std::vector<std::size_t>{rows, width, 4});
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < cols; ++c) {
            if (!mask(f, c)) continue;
            const std::size_t r = transposed ? c : f, k = transposed ? f : c;
            // Red, blue and alpha at 255 with green left at 0 give opaque magenta.
            rgba(r, k, 0) = 255;
            rgba(r, k, 2) = 255;
            rgba(r, k, 3) = 255;
        }
    return rgba;
}

std::vector<std::uint8_t> rgba_bytes(std::span<const QRgb> table) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(table.size() * 4);
    for (QRgb c : table) {
        // Each QRgb is unpacked with qRed, qGreen, qBlue and qAlpha, so the byte order is always
        // R, G, B, A, whatever the packed layout of QRgb.
        bytes.push_back(std::uint8_t(qRed(c)));
        bytes.push_back(std::uint8_t(qGreen(c)));
        bytes.push_back(std::uint8_t(qBlue(c)));
        bytes.push_back(std::uint8_t(qAlpha(c)));
    }
    return bytes;
}

}  // namespace lamivor
