/*
 * Handles segmentation records and the volume work around them: flattening OCT and OCTA volumes
 * against a reference boundary, carrying the offset and baseline into each record's displayed
 * orientation, building zero records and keyed collections, validating records and names,
 * estimating a retina row range, and turning a label volume into boundary grids. Orientation is a
 * permute string parsed by parse_permute plus a flip from FLIP_CHOICES, and
 * generate_curve_dict_key makes that pair the collection key. flatten_oct_octa yields an offset in
 * the loaded orientation, which add_flatten_parameters_in_curve_dict rewrites for every record.
 */
#include "quilmo/utils/DataProcessing_shell.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include <xtensor/xmanipulation.hpp>

#include <QList>
#include <QString>
#include <QStringList>

#include "quilmo/Rounding.h"
#include "quilmo/utils/DataProcessing_engine.h"
#include "quilmo/utils/DataProcessing_roll.h"

namespace quilmo::utils::DataProcessing {

namespace {

// Unlike DataProcessing::shape_text, a one-axis shape prints without a trailing comma, as "(3)".
std::string shape_text(const Array& a) {
    std::string s = "(";
    for (std::size_t i = 0; i < a.dimension(); ++i) s += (i ? ", " : "") + std::to_string(a.shape()[i]);
    return s + ")";
}

template <typename Shape>
std::string grid_shape_text(const Shape& shape) {
    return DataProcessing::shape_text(std::vector<std::size_t>(shape.begin(), shape.end()));
}

// A null volume passes; only a present volume with other than three axes throws.
void require_volume(const ArrayPtr& v, const char* what) {
    if (v && v->dimension() != 3)
        throw std::invalid_argument(std::string("flatten_oct_octa: the ") + what +
                                    " volume must be three-dimensional, got shape " + shape_text(*v));
}

// Least-squares fit of 1, f, c, f^2, f*c, c^2 (terms an axis of one or two
// samples cannot determine are left out). Coordinates are scaled to [-1, 1]
// so that the normal equations stay well conditioned.
xt::xtensor<double, 2> fit_smooth_surface(const Curve& ref) {
    // Indices map onto [-1, 1]: with 5 frames, 0, 2 and 4 map to -1, 0 and 1; an axis of one
    // sample maps to 0.
    const std::size_t F = ref.shape()[0], C = ref.shape()[1];
    auto scaled = [](std::size_t i, std::size_t n) { return n > 1 ? 2.0 * double(i) / double(n - 1) - 1.0 : 0.0; };
    // With two samples the scaled coordinate is only -1 or 1, so its square equals the constant
    // term; a quadratic term therefore needs more than two samples and a linear term more than
    // one.
    std::vector<std::function<double(double, double)>> basis{[](double, double) { return 1.0; }};
    if (F > 1) basis.push_back([](double f, double) { return f; });
    if (C > 1) basis.push_back([](double, double c) { return c; });
    if (F > 2) basis.push_back([](double f, double) { return f * f; });
    if (F > 1 && C > 1) basis.push_back([](double f, double c) { return f * c; });
    if (C > 2) basis.push_back([](double, double c) { return c * c; });
    const std::size_t n = basis.size();
    // Accumulates the normal equations: A sums row times row transposed and b sums row times
    // ref(f, c) over every grid point.
    std::vector<double> A(n * n, 0.0), b(n, 0.0), row(n);
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) {
            const double x = scaled(f, F), y = scaled(c, C);
            for (std::size_t i = 0; i < n; ++i) row[i] = basis[i](x, y);
            for (std::size_t i = 0; i < n; ++i) {
                b[i] += row[i] * ref(f, c);
                for (std::size_t j = 0; j < n; ++j) A[i * n + j] += row[i] * row[j];
            }
        }
    // Gaussian elimination with partial pivoting.
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t piv = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::abs(A[i * n + k]) > std::abs(A[piv * n + k])) piv = i;
        // A pivot below 1e-12 leaves its column uneliminated; back-substitution then leaves that
        // coefficient at 0, so a rank-deficient fit still yields a surface.
        if (std::abs(A[piv * n + k]) < 1e-12) continue;
        if (piv != k) {
            for (std::size_t j = 0; j < n; ++j) std::swap(A[k * n + j], A[piv * n + j]);
            std::swap(b[k], b[piv]);
        }
        for (std::size_t i = k + 1; i < n; ++i) {
            const double m = A[i * n + k] / A[k * n + k];
            for (std::size_t j = k; j < n; ++j) A[i * n + j] -= m * A[k * n + j];
            b[i] -= m * b[k];
        }
    }
    std::vector<double> coef(n, 0.0);
    for (std::size_t k = n; k-- > 0;) {
        if (std::abs(A[k * n + k]) < 1e-12) continue;
        double s = b[k];
        for (std::size_t j = k + 1; j < n; ++j) s -= A[k * n + j] * coef[j];
        coef[k] = s / A[k * n + k];
    }
    xt::xtensor<double, 2> surface = xt::zeros<double>({F, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) {
            const double x = scaled(f, F), y = scaled(c, C);
            double v = 0.0;
            for (std::size_t i = 0; i < n; ++i) v += coef[i] * basis[i](x, y);
            surface(f, c) = v;
        }
    return surface;
}

// Sorts a copy: {2, 0, 1} sorts to {0, 1, 2} and passes, {1, 1, 2} fails.
bool is_permutation(const std::array<int, 3>& p) {
    std::array<int, 3> s = p;
    std::sort(s.begin(), s.end());
    return s == std::array<int, 3>{0, 1, 2};
}

}  // namespace

// Accepts exactly three comma-separated entries, each one digit from 0 to 2 after trimming,
// forming a permutation: " 2, 0 ,1" gives {2, 0, 1}, while "0,1", "0,1,1", "0,1,2," and "10,1,2"
// throw invalid_argument.
std::array<int, 3> parse_permute(const std::string& permute) {
    const QStringList parts = QString::fromStdString(permute).split(',');
    std::array<int, 3> p{};
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i) {
        const QString t = parts[i].trimmed();
        ok = t.size() == 1 && t[0] >= '0' && t[0] <= '2';
        if (ok) p[i] = t[0].unicode() - '0';
    }
    if (!ok || !is_permutation(p))
        throw std::invalid_argument("invalid axis permutation '" + permute + "': expected three axes such as \"0,1,2\"");
    return p;
}

// Shifts the volumes so the reference boundary lands on one baseline row. Either volume may be
// null; both must share a shape, and the one used (oct when both exist) must match the boundary in
// frames and columns. Only permute "auto" and methods "RPE-BM" and "Fitting" are accepted; the
// returned permute is always {0, 1, 2}.
FlattenResult flatten_oct_octa(const ArrayPtr& oct, const ArrayPtr& octa, const std::string& permute,
                               const std::string& method, const Curve& reference_curve) {
    if (permute != "auto")
        throw std::invalid_argument("flatten_oct_octa: unsupported permute '" + permute + "' (only \"auto\")");
    if (method != "RPE-BM" && method != "Fitting")
        throw std::invalid_argument("flatten_oct_octa: unknown method '" + method + "'");
    require_volume(oct, "OCT");
    require_volume(octa, "OCTA");
    if (oct && octa && oct->shape() != octa->shape())
        throw std::invalid_argument("flatten_oct_octa: the OCT volume " + shape_text(*oct) +
                                    " and the OCTA volume " + shape_text(*octa) + " differ in shape");
    const ArrayPtr& any = oct ? oct : octa;
    const std::size_t F = reference_curve.shape()[0], C = reference_curve.shape()[1];
    if (any && (any->shape()[0] != F || any->shape()[2] != C))
        throw std::invalid_argument("flatten_oct_octa: the reference boundary (" + std::to_string(F) + ", " +
                                    std::to_string(C) + ") does not match the volume " + shape_text(*any));
    for (double v : reference_curve)
        if (!std::isfinite(v)) throw std::invalid_argument("flatten_oct_octa: the reference boundary holds non-finite values");

    // "Fitting" replaces the boundary by its smooth quadratic fit; "RPE-BM" uses the boundary as
    // given.
    const xt::xtensor<double, 2> surface = method == "Fitting" ? fit_smooth_surface(reference_curve) : reference_curve;
    double mean = 0.0;
    for (double v : surface) mean += v;
    mean = surface.size() ? mean / double(surface.size()) : 0.0;
    const std::int64_t depth = any ? static_cast<std::int64_t>(any->shape()[1]) : 0;
    // The baseline is the rounded mean surface row, clamped into [0, depth - 1] when a volume with
    // rows is present and left unclamped otherwise.
    std::int64_t baseline = trunc_to_int(round_half_even(mean));
    if (depth > 0) baseline = std::clamp<std::int64_t>(baseline, 0, depth - 1);

    // Each entry is baseline minus the rounded surface row: baseline 200 and surface 195.4 give
    // +5.
    xt::xtensor<double, 2> offset = xt::zeros<double>({F, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) offset(f, c) = double(baseline) - round_half_even(surface(f, c));

    FlattenResult r;
    if (oct) r.oct = make_array(roll_volume(*oct, offset));
    if (octa) r.octa = make_array(roll_volume(*octa, offset));
    r.offset = std::move(offset);
    r.baseline = static_cast<int>(baseline);
    r.permute = {0, 1, 2};
    return r;
}

// Rewrites an offset kept in the loaded orientation for display under permute and flip; a permute
// moving depth off the middle axis returns nullopt. Example: "2,1,0" with "Up-Down" transposes and
// negates the grid, while a scalar only changes sign. A flip other than "Up-Down" or "Left-Right"
// changes nothing.
std::optional<FlattenOffset> display_flatten_offset(const FlattenOffset& offset, const std::string& permute,
                                                    const std::string& flip) {
    const auto p = parse_permute(permute);
    if (p[1] != 1) return std::nullopt;
    const double sign = flip == "Up-Down" ? -1.0 : 1.0;
    if (const auto* number = std::get_if<double>(&offset)) return FlattenOffset(sign * *number);
    xt::xtensor<double, 2> shown = std::get<xt::xtensor<double, 2>>(offset);
    if (p[0] == 2) shown = xt::transpose(shown);
    // Flipped after transposing, so the mirror acts on the displayed column axis.
    if (flip == "Left-Right") shown = xt::flip(shown, 1);
    if (sign < 0) shown = -shown;
    return FlattenOffset(std::move(shown));
}

// Returns -1 for no baseline, including when depth leaves the middle axis. Up-Down mirrors the
// row: depth 512 and baseline 100 give 411; add_flatten_parameters_in_curve_dict refuses the
// depth-0 case before it arises.
int display_flatten_baseline(int baseline, std::size_t depth, const std::string& permute, const std::string& flip) {
    if (baseline < 0 || parse_permute(permute)[1] != 1) return -1;
    if (flip != "Up-Down") return baseline;
    return static_cast<int>(depth) - 1 - baseline;
}

// Writes offset and baseline into every record, each converted to that record's permute and flip,
// and returns the same collection pointer. offset arrives in the orientation of permute, whose
// depth axis must stay second.
CurveDataDictPtr add_flatten_parameters_in_curve_dict(const CurveDataDictPtr& curve_dict,
                                                      const FlattenOffset& offset, int baseline,
                                                      const std::array<int, 3>& permute) {
    if (!curve_dict) throw std::invalid_argument("add_flatten_parameters_in_curve_dict: the record collection is missing");
    if (!is_permutation(permute) || permute[1] != 1)
        throw std::invalid_argument("add_flatten_parameters_in_curve_dict: the axis order of the flatten offset must "
                                    "be a permutation that keeps the depth axis second");
    // The offset as the loaded volume (frames x columns) has it.
    FlattenOffset loaded = offset;
    // With depth second, permute[0] == 2 means {2, 1, 0}: the grid arrives columns x frames and is
    // transposed back.
    if (auto* array = std::get_if<xt::xtensor<double, 2>>(&loaded); array && permute[0] == 2)
        *array = xt::transpose(*array);
    const auto& size = curve_dict->volume_size;

    // Every record's parameters first, so that a record they do not fit leaves all records as they were.
    std::vector<std::pair<FlattenOffset, int>> shown;
    shown.reserve(curve_dict->records.size());
    for (const auto& [key, record] : curve_dict->records) {
        if (!record) {
            // A placeholder keeps shown aligned with the records, since the second loop pairs them
            // by position in the same iteration order.
            shown.emplace_back(0.0, -1);
            continue;
        }
        if (std::find(FLIP_CHOICES.begin(), FLIP_CHOICES.end(), record->flip) == FLIP_CHOICES.end())
            throw std::invalid_argument("add_flatten_parameters_in_curve_dict: record " + key + " has the flip '" +
                                        record->flip + "'");
        std::optional<FlattenOffset> record_offset = display_flatten_offset(loaded, record->permute, record->flip);
        // A record whose permute moves depth gets a scalar offset 0 and baseline -1.
        if (!record_offset) {
            shown.emplace_back(0.0, -1);
            continue;
        }
        const auto* array = std::get_if<xt::xtensor<double, 2>>(&*record_offset);
        // An array offset must have the shape of the record's first boundary grid.
        if (array && !record->curves.empty() && record->curves.item(0).second.shape() != array->shape())
            throw std::invalid_argument("add_flatten_parameters_in_curve_dict: the flatten offset " +
                                        grid_shape_text(array->shape()) + " does not fit the boundaries " +
                                        grid_shape_text(record->curves.item(0).second.shape()) + " of record " +
                                        key);
        // Depth comes from the collection's volume size, else from the record's own; it is only
        // needed to mirror the baseline under Up-Down.
        std::size_t depth = size.size() == 3 ? size[1] : 0;
        if (depth == 0 && record->volume_size.size() == 3) depth = record->volume_size[1];
        if (depth == 0 && baseline >= 0 && record->flip == "Up-Down")
            throw std::invalid_argument("add_flatten_parameters_in_curve_dict: record " + key +
                                        " is mirrored in depth, but the volume's depth is not known");
        shown.emplace_back(std::move(*record_offset),
                           display_flatten_baseline(baseline, depth, record->permute, record->flip));
    }
    std::size_t i = 0;
    for (auto& [key, record] : curve_dict->records) {
        auto& [record_offset, record_baseline] = shown[i++];
        if (!record) continue;
        record->flatten_offset = std::move(record_offset);
        record->flatten_baseline = record_baseline;
    }
    return curve_dict;
}

// The key is the flip, an underscore and the permute digits: "Left-Right" with "2,1,0" gives
// "Left-Right_210". A bad permute or flip throws, so building a key also validates the pair.
std::string generate_curve_dict_key(const std::string& permute, const std::string& flip) {
    const auto p = parse_permute(permute);
    if (std::find(FLIP_CHOICES.begin(), FLIP_CHOICES.end(), flip) == FLIP_CHOICES.end())
        throw std::invalid_argument("invalid flip '" + flip + "': expected \"None\", \"Left-Right\" or \"Up-Down\"");
    return flip + "_" + std::to_string(p[0]) + std::to_string(p[1]) + std::to_string(p[2]);
}

namespace {
// Zero boundaries sized by the displayed frame and column axes: size {10, 512, 300} with "2,1,0"
// gives 300 x 10 grids, while volume_size keeps the loaded order.
CurveDataPtr zero_record(const std::array<std::size_t, 3>& size, const std::string& permute, const std::string& flip) {
    const auto p = parse_permute(permute);
    auto record = std::make_shared<CurveData>();
    for (const auto& key : LAYER_BOUNDARY_KEYS)
        record->curves.insert_or_assign(key, xt::zeros<double>({size[p[0]], size[p[2]]}));
    record->volume_size = {size[0], size[1], size[2]};
    record->permute = permute;
    record->flip = flip;
    return record;
}
}  // namespace

CurveDataPtr create_zero_curve(std::size_t frames, std::size_t rows, std::size_t columns) {
    return zero_record({frames, rows, columns}, "0,1,2", "None");
}

// One record per PERMUTE_CHOICES and FLIP_CHOICES pair under its generated key; insert_or_assign
// lets a repeated key keep the last record.
CurveDataDictPtr create_zero_curve_dict(std::size_t frames, std::size_t rows, std::size_t columns) {
    auto dict = std::make_shared<CurveDataDict>();
    for (const auto& permute : PERMUTE_CHOICES)
        for (const auto& flip : FLIP_CHOICES)
            dict->records.insert_or_assign(generate_curve_dict_key(permute, flip),
                                           zero_record({frames, rows, columns}, permute, flip));
    dict->volume_size = {frames, rows, columns};
    return dict;
}

namespace {
std::string dims_text(std::size_t rows, std::size_t cols) { return std::to_string(rows) + " x " + std::to_string(cols); }

[[noreturn]] void bad_field(const std::string& field, const std::string& what) {
    throw std::invalid_argument("field '" + field + "' " + what);
}
}  // namespace

// Throws invalid_argument naming the first field that breaks a rule: boundaries present and all of
// one non-empty shape, a valid permute and flip, a volume_size of no or three entries whose
// displayed frames and columns match the boundaries, and an array flatten offset of the boundary
// shape.
void check_curve(const CurveData& record) {
    if (record.curves.empty()) bad_field("curves", "holds no boundaries");
    const auto& [first_key, first] = record.curves.item(0);
    const auto shape = first.shape();
    for (const auto& [key, curve] : record.curves) {
        if (curve.shape() != shape)
            bad_field("curves." + key, "is " + dims_text(curve.shape()[0], curve.shape()[1]) + ", unlike 'curves." +
                                           first_key + "' (" + dims_text(shape[0], shape[1]) + ")");
        if (curve.size() == 0) bad_field("curves." + key, "is empty (" + dims_text(shape[0], shape[1]) + ")");
    }
    std::array<int, 3> p{};
    // A parse failure is rethrown as a field message; p is used below only after parsing
    // succeeded, since bad_field never returns.
    try {
        p = parse_permute(record.permute);
    } catch (const std::invalid_argument&) {
        bad_field("permute", "is \"" + record.permute + "\"; expected a permutation of the axes 0, 1, 2 such as \"0,1,2\"");
    }
    if (std::find(FLIP_CHOICES.begin(), FLIP_CHOICES.end(), record.flip) == FLIP_CHOICES.end())
        bad_field("flip", "is \"" + record.flip + "\"; expected \"None\", \"Left-Right\" or \"Up-Down\"");
    const auto& vs = record.volume_size;
    if (!vs.empty() && vs.size() != 3)
        bad_field("volume_size", "has " + std::to_string(vs.size()) + " entries; expected three (frames, rows, columns) or none");
    if (!vs.empty() && (vs[p[0]] != shape[0] || vs[p[2]] != shape[1]))
        bad_field("volume_size", "(" + std::to_string(vs[0]) + " x " + std::to_string(vs[1]) + " x " +
                                     std::to_string(vs[2]) + ") does not fit boundaries of " +
                                     dims_text(shape[0], shape[1]) + " under permute " + record.permute);
    if (const auto* off = std::get_if<xt::xtensor<double, 2>>(&record.flatten_offset); off && off->shape() != shape)
        bad_field("flatten_offset", "is " + dims_text(off->shape()[0], off->shape()[1]) + "; the boundaries are " +
                                        dims_text(shape[0], shape[1]));
}

// Any exception, or a value that is not a non-null curve, gives false.
bool validate_curve(const Value& value) noexcept {
    try {
        if (!value.is_curve() || !value.as_curve()) return false;
        check_curve(*value.as_curve());
        return true;
    } catch (...) {
        return false;
    }
}

// Makes an identifier of ASCII letters, digits and underscores: after trimming, each other code
// point becomes one '_', and a leading digit gets an '_' prefix, so " 3d scan-1 " becomes
// "_3d_scan_1". An empty or all-whitespace name returns default_name unchanged.
std::string validate_variable_name(const std::string& name, const std::string& default_name) {
    const QString trimmed = QString::fromStdString(name).trimmed();
    std::string out;
    for (char32_t cp : trimmed.toUcs4()) {
        const bool ok = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
        out += ok ? static_cast<char>(cp) : '_';
    }
    if (out.empty()) return default_name;
    if (out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
    return out;
}

// Estimates the retina's half-open row range [top, bottom), or the full [0, depth) when no row
// stands out. Reading goes through strides, so the layout need not be dense.
std::pair<int, int> calculate_roi(const Array& volume) {
    if (volume.dimension() != 3)
        throw std::invalid_argument("calculate_roi: the volume must be three-dimensional, got shape " + shape_text(volume));
    const std::size_t F = volume.shape()[0], D = volume.shape()[1], C = volume.shape()[2];
    if (F == 0 || D == 0 || C == 0) throw std::invalid_argument("calculate_roi: the volume is empty");

    // Mean depth profile of blocks of columns in every frame: a tilted or curved
    // retina is found block by block, so the union covers all of it.
    const std::size_t width = std::max<std::size_t>(1, C / 16), blocks = (C + width - 1) / width;
    // Blocks are C / 16 columns wide, at least 1: 500 columns give width 31 and 17 blocks, the
    // last holding 4 columns.
    std::vector<double> block_profile(F * blocks * D, 0.0), profile(D, 0.0);
    const auto strides = volume.strides();
    const float* base = volume.data();
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t d = 0; d < D; ++d) {
            const float* row = base + f * strides[0] + d * strides[1];
            for (std::size_t b = 0; b < blocks; ++b) {
                double sum = 0.0;
                std::size_t n = 0;
                for (std::size_t c = b * width; c < std::min(C, (b + 1) * width); ++c) {
                    const float v = row[c * strides[2]];
                    if (std::isfinite(v)) sum += v, ++n;
                }
                const double mean = n ? sum / double(n) : 0.0;
                block_profile[(f * blocks + b) * D + d] = mean;
                profile[d] += mean / double(F * blocks);
            }
        }
    const auto [lo, hi] = std::minmax_element(profile.begin(), profile.end());
    const int depth = static_cast<int>(D);
    if (!(*hi > *lo)) return {0, depth};
    const double threshold = *lo + 0.3 * (*hi - *lo);

    // A row counts when it and its neighbour below both stand out, so a single
    // bright speckle row in the vitreous does not.
    int top = depth, bottom = 0;
    for (std::size_t k = 0; k < F * blocks; ++k) {
        const double* p = &block_profile[k * D];
        for (std::size_t d = 0; d + 1 < D; ++d)
            if (p[d] > threshold && p[d + 1] > threshold) {
                top = std::min(top, int(d));
                bottom = std::max(bottom, int(d) + 2);
            }
    }
    if (top >= bottom) return {0, depth};
    // At least 4 rows, or depth / 50 when larger: 1024 rows give 20.
    const int margin = std::max(4, depth / 50);
    top = std::max(0, top - margin);
    bottom = std::min(depth, bottom + margin);
    return {top, bottom};
}

}  // namespace quilmo::utils::DataProcessing

namespace quilmo::utils::DataProcessing {

// Builds a record of boundary depth grids from a label volume shown under permute and flip. labels
// must be columns x rows x frames of the displayed volume, each a whole number from 0 to K + 1, K
// being the boundary count and K + 1 fluid. Boundary k is the number of rows labelled 0 to k in
// that frame and column, so label order down a column is not checked.
CurveDataPtr convert_array_to_curve_dict(const Array& labels, std::size_t nimgs, std::size_t nrows, std::size_t ncols,
                                         const std::string& permute, const std::string& flip) {
    const auto p = parse_permute(permute);
    (void)generate_curve_dict_key(permute, flip);  // refuses a flip the tool does not offer
    if (nimgs == 0 || nrows == 0 || ncols == 0)
        throw std::invalid_argument("convert_array_to_curve_dict: the volume size (" + std::to_string(nimgs) + ", " +
                                    std::to_string(nrows) + ", " + std::to_string(ncols) + ") has an empty axis");
    const std::array<std::size_t, 3> loaded{nimgs, nrows, ncols};
    // Sizes of the displayed volume: loaded {10, 512, 300} with "2,1,0" gives F 300, D 512, C 10.
    const std::size_t F = loaded[p[0]], D = loaded[p[1]], C = loaded[p[2]];
    const std::vector<std::size_t> expected{C, D, F};
    const std::vector<std::size_t> got(labels.shape().begin(), labels.shape().end());
    if (got != expected)
        throw std::invalid_argument("convert_array_to_curve_dict: the label volume is " + shape_text(got) +
                                    " (columns x rows x frames), the displayed volume needs " + shape_text(expected));

    constexpr std::size_t K = LAYER_BOUNDARY_KEYS.size();
    constexpr int kFluid = static_cast<int>(K) + 1;
    std::vector<Curve> depth(K, Curve::from_shape({F, C}));
    std::vector<std::array<std::size_t, K + 1>> counts(F);
    std::vector<int> layer_above(F);
    const float* data = labels.data();
    // Column outermost, so counts and the fluid memory reset per column, and the inner loops read
    // labels in storage order.
    for (std::size_t c = 0; c < C; ++c) {
        for (auto& n : counts) n.fill(0);
        std::fill(layer_above.begin(), layer_above.end(), 0);
        for (std::size_t r = 0; r < D; ++r) {
            const float* row = data + (c * D + r) * F;  // one row of every frame at this column
            for (std::size_t f = 0; f < F; ++f) {
                const float v = row[f];
                if (!(v >= 0 && v <= kFluid) || v != std::floor(v))
                    throw std::invalid_argument("convert_array_to_curve_dict: " + std::to_string(v) +
                                                " is not a layer class (a whole number from 0 to 15)");
                int label = static_cast<int>(v);
                // Fluid takes the last non-fluid label above it in the same column and frame, or 0
                // at the top.
                if (label == kFluid) label = layer_above[f];
                else layer_above[f] = label;
                ++counts[f][label];
            }
        }
        for (std::size_t f = 0; f < F; ++f) {
            std::size_t rows_above = 0;
            for (std::size_t k = 0; k < K; ++k) {
                // A running total: labels 0, 0, fluid, 1, 2 down a column give boundary 0 the
                // value 3 and boundary 1 the value 4.
                rows_above += counts[f][k];
                depth[k](f, c) = static_cast<double>(rows_above);
            }
        }
    }
    auto record = std::make_shared<CurveData>();
    for (std::size_t k = 0; k < K; ++k) record->curves.insert_or_assign(LAYER_BOUNDARY_KEYS[k], std::move(depth[k]));
    record->volume_size = {nimgs, nrows, ncols};
    record->permute = permute;
    record->flip = flip;
    return record;
}

}  // namespace quilmo::utils::DataProcessing
