#include "quilmo/utils/FileIO_dicom.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "FileIO_common.h"

namespace quilmo::utils::FileIO {

namespace {

void register_codecs() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Problems reach the caller in the raised error; keep the library's own log quiet.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
    });
}

struct Pixels {
    std::size_t frames = 1;
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool has_frames_attribute = false;
    bool unsigned_8bit = false;    // stored as 8-bit unsigned integers without a rescale
    bool monochrome1 = false;
    std::vector<double> values;   // frames * rows * cols, row-major
};

std::unique_ptr<DcmFileFormat> load(const std::string& path) {
    register_codecs();
    detail::require_nonempty_file(path);
    auto ff = std::make_unique<DcmFileFormat>();
    const OFCondition st = ff->loadFile(path.c_str());
    if (st.bad()) detail::fail_read(path, std::string("not a readable DICOM file (") + st.text() + ")");
    return ff;
}

template <typename T>
void take(const T* data, unsigned long count, std::vector<double>& out, int bits_stored, bool is_signed) {
    const std::size_t n = out.size();
    if (count < n) return;
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_integral_v<T>) {
            using U = std::make_unsigned_t<T>;
            auto u = static_cast<std::uint64_t>(static_cast<U>(data[i]));
            const int bits = static_cast<int>(sizeof(T) * 8);
            if (bits_stored > 0 && bits_stored < bits) u &= (std::uint64_t{1} << bits_stored) - 1;
            std::int64_t v = static_cast<std::int64_t>(u);
            const int width = (bits_stored > 0 && bits_stored < bits) ? bits_stored : bits;
            if (is_signed && (u >> (width - 1)) & 1) v -= static_cast<std::int64_t>(std::uint64_t{1} << width);
            out[i] = static_cast<double>(v);
        } else {
            out[i] = static_cast<double>(data[i]);
        }
    }
}

Pixels read_pixels(const std::string& path, DcmDataset* ds) {
    // Compressed pixel data is decoded in place.
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
        !ds->canWriteXfer(EXS_LittleEndianExplicit))
        detail::fail_read(path, "its pixel data cannot be decoded");

    Pixels px;
    Uint16 rows = 0, cols = 0, spp = 1, bits_alloc = 0, bits_stored = 0, pixel_rep = 0;
    if (ds->findAndGetUint16(DCM_Rows, rows).bad() || ds->findAndGetUint16(DCM_Columns, cols).bad())
        detail::fail_read(path, "not an image (no Rows or Columns)");
    ds->findAndGetUint16(DCM_SamplesPerPixel, spp);
    if (spp != 1) detail::fail_read(path, "colour images cannot be read (" + std::to_string(spp) + " samples per pixel)");
    Sint32 frames = 1;
    if (ds->tagExistsWithValue(DCM_NumberOfFrames)) {
        if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
            detail::fail_read(path, "an invalid Number of Frames");
        px.has_frames_attribute = true;
    }
    px.frames = static_cast<std::size_t>(frames);
    px.rows = rows;
    px.cols = cols;
    if (rows == 0 || cols == 0) detail::fail_read(path, "an empty image");
    px.values.resize(px.frames * px.rows * px.cols);
    OFString photometric;
    if (ds->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good())
        px.monochrome1 = photometric == "MONOCHROME1";

    const std::size_t n = px.values.size();
    auto too_short = [&](unsigned long count) {
        if (count < n)
            detail::fail_read(path, "truncated pixel data (" + std::to_string(count) + " of " + std::to_string(n) +
                                        " values)");
    };
    if (ds->tagExistsWithValue(DCM_FloatPixelData)) {
        const Float32* f = nullptr;
        unsigned long count = 0;
        ds->findAndGetFloat32Array(DCM_FloatPixelData, f, &count);
        too_short(count);
        take(f, count, px.values, 0, true);
    } else if (ds->tagExistsWithValue(DCM_DoubleFloatPixelData)) {
        const Float64* f = nullptr;
        unsigned long count = 0;
        ds->findAndGetFloat64Array(DCM_DoubleFloatPixelData, f, &count);
        too_short(count);
        take(f, count, px.values, 0, true);
    } else if (ds->tagExistsWithValue(DCM_PixelData)) {
        ds->findAndGetUint16(DCM_BitsAllocated, bits_alloc);
        ds->findAndGetUint16(DCM_BitsStored, bits_stored);
        ds->findAndGetUint16(DCM_PixelRepresentation, pixel_rep);
        const bool is_signed = pixel_rep == 1;
        if (bits_alloc == 8) {
            const Uint8* p = nullptr;
            unsigned long count = 0;
            ds->findAndGetUint8Array(DCM_PixelData, p, &count);
            too_short(count);
            take(p, count, px.values, bits_stored, is_signed);
            px.unsigned_8bit = !is_signed;
        } else if (bits_alloc == 16) {
            const Uint16* p = nullptr;
            unsigned long count = 0;
            ds->findAndGetUint16Array(DCM_PixelData, p, &count);
            too_short(count);
            take(p, count, px.values, bits_stored, is_signed);
        } else if (bits_alloc == 32) {
            // 32-bit integer pixel data arrives as an array of 16-bit words.
            const Uint16* p = nullptr;
            unsigned long words = 0;
            ds->findAndGetUint16Array(DCM_PixelData, p, &words);
            too_short(words / 2);
            take(reinterpret_cast<const Uint32*>(p), words / 2, px.values, bits_stored, is_signed);
        } else {
            detail::fail_read(path, "unsupported Bits Allocated " + std::to_string(bits_alloc));
        }
    } else {
        detail::fail_read(path, "no pixel data");
    }

    Float64 slope = 1.0, intercept = 0.0;
    const bool has_slope = ds->findAndGetFloat64(DCM_RescaleSlope, slope).good();
    const bool has_intercept = ds->findAndGetFloat64(DCM_RescaleIntercept, intercept).good();
    if ((has_slope && slope != 1.0) || (has_intercept && intercept != 0.0)) {
        for (double& v : px.values) v = v * slope + intercept;
        px.unsigned_8bit = false;
    }
    return px;
}

}  // namespace

ArrayPtr read_dicom_file(const std::string& path, bool as_uint8) {
    auto ff = load(path);
    Pixels px = read_pixels(path, ff->getDataset());
    if (as_uint8 && !px.unsigned_8bit) {
        const auto [lo, hi] = std::minmax_element(px.values.begin(), px.values.end());
        const double min = *lo, range = *hi - *lo;
        for (double& v : px.values) v = range > 0 ? std::nearbyint((v - min) * 255.0 / range) : 0.0;
    }
    if (as_uint8 && px.monochrome1)
        for (double& v : px.values) v = 255.0 - v;
    Array a = px.has_frames_attribute ? Array::from_shape({px.frames, px.rows, px.cols})
                                      : Array::from_shape({px.rows, px.cols});
    std::transform(px.values.begin(), px.values.end(), a.begin(), [](double v) { return static_cast<float>(v); });
    return make_array(std::move(a));
}

CurveDataPtr read_curve_dicom_file(const std::string& path) {
    auto ff = load(path);
    DcmDataset* ds = ff->getDataset();
    OFString label;
    ds->findAndGetOFString(DCM_ContentLabel, label);
    if (label != "LAYER_BOUNDARIES")
        detail::fail_read(path, "not a layer segmentation (its Content Label is not LAYER_BOUNDARIES)");
    Pixels px = read_pixels(path, ds);
    if (px.frames != LAYER_BOUNDARY_KEYS.size())
        detail::fail_read(path, "a layer segmentation needs " + std::to_string(LAYER_BOUNDARY_KEYS.size()) +
                                    " frames, one per boundary; it has " + std::to_string(px.frames));
    auto rec = std::make_shared<CurveData>();
    const std::size_t plane = px.rows * px.cols;
    for (std::size_t k = 0; k < px.frames; ++k) {
        Curve c = Curve::from_shape({px.rows, px.cols});
        std::copy(px.values.begin() + k * plane, px.values.begin() + (k + 1) * plane, c.begin());
        rec->curves.insert_or_assign(LAYER_BOUNDARY_KEYS[k], std::move(c));
    }
    return rec;
}

}  // namespace quilmo::utils::FileIO
