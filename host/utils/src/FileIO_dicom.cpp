#include "quilmo/utils/FileIO_dicom.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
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
void take(const T* data, std::vector<double>& out, int bits_stored, bool is_signed) {
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_integral_v<T>) {
            using U = std::make_unsigned_t<T>;
            auto u = static_cast<std::uint64_t>(static_cast<U>(data[i]));
            const int bits = static_cast<int>(sizeof(T) * 8);
            if (bits_stored < bits) u &= (std::uint64_t{1} << bits_stored) - 1;
            std::int64_t v = static_cast<std::int64_t>(u);
            if (is_signed && (u >> (bits_stored - 1)) & 1) v -= static_cast<std::int64_t>(std::uint64_t{1} << bits_stored);
            out[i] = static_cast<double>(v);
        } else {
            out[i] = static_cast<double>(data[i]);
        }
    }
}

const char* const kReadableSyntaxes =
    "uncompressed (implicit or explicit VR, little or big endian), JPEG, JPEG-LS and RLE are read";

// The stored transfer syntax must be one whose pixel data can be decoded; the
// check comes first, so that the error says what is missing.
void check_transfer_syntax(const std::string& path, DcmDataset* ds) {
    const E_TransferSyntax xfer = ds->getOriginalXfer();
    const DcmXfer x(xfer);
    if (x.isEncapsulated() && !DcmCodecList::canChangeCoding(xfer, EXS_LittleEndianExplicit))
        detail::fail_read(path, std::string("its transfer syntax, ") + x.getXferName() + " (" + x.getXferID() +
                                    "), is not supported; " + kReadableSyntaxes);
}

// What the header says about the pixels, each value checked on its own and
// against the others.
struct Layout {
    std::size_t frames = 1, rows = 0, cols = 0;
    bool has_frames_attribute = false;
    bool monochrome1 = false;
    DcmTagKey element = DCM_PixelData;  // or the float or double float pixel data
    int bits_allocated = 0;             // of each stored sample
    int bits_stored = 0;
    bool is_signed = false;
    std::uint64_t bytes = 0;            // the pixel data the header describes
};

std::string layout_text(const Layout& l) {
    return std::to_string(l.frames) + " frame(s) of " + std::to_string(l.rows) + " x " + std::to_string(l.cols) +
           " samples of " + std::to_string(l.bits_allocated) + " bits";
}

Layout read_layout(const std::string& path, DcmDataset* ds) {
    Layout l;
    Uint16 rows = 0, cols = 0, spp = 1;
    if (ds->findAndGetUint16(DCM_Rows, rows).bad() || ds->findAndGetUint16(DCM_Columns, cols).bad())
        detail::fail_read(path, "not an image (no Rows or Columns)");
    if (rows == 0 || cols == 0) detail::fail_read(path, "an empty image (" + std::to_string(rows) + " x " + std::to_string(cols) + ")");
    ds->findAndGetUint16(DCM_SamplesPerPixel, spp);
    if (spp != 1) detail::fail_read(path, "colour images cannot be read (" + std::to_string(spp) + " samples per pixel)");
    OFString photometric;
    if (ds->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good() && !photometric.empty()) {
        if (photometric != "MONOCHROME1" && photometric != "MONOCHROME2")
            detail::fail_read(path, "colour images cannot be read (Photometric Interpretation " +
                                        std::string(photometric.c_str()) + ")");
        l.monochrome1 = photometric == "MONOCHROME1";
    }
    Sint32 frames = 1;
    if (ds->tagExistsWithValue(DCM_NumberOfFrames)) {
        if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
            detail::fail_read(path, "an invalid Number of Frames");
        l.has_frames_attribute = true;
    }
    l.frames = static_cast<std::size_t>(frames);
    l.rows = rows;
    l.cols = cols;

    if (ds->tagExistsWithValue(DCM_FloatPixelData)) {
        l.element = DCM_FloatPixelData;
        l.bits_allocated = l.bits_stored = 32;
        l.is_signed = true;
    } else if (ds->tagExistsWithValue(DCM_DoubleFloatPixelData)) {
        l.element = DCM_DoubleFloatPixelData;
        l.bits_allocated = l.bits_stored = 64;
        l.is_signed = true;
    } else if (ds->tagExistsWithValue(DCM_PixelData)) {
        Uint16 allocated = 0, stored = 0, representation = 0;
        ds->findAndGetUint16(DCM_BitsAllocated, allocated);
        if (allocated != 8 && allocated != 16 && allocated != 32)
            detail::fail_read(path, "unsupported Bits Allocated " + std::to_string(allocated) + " (8, 16 and 32 are read)");
        stored = allocated;
        if (ds->tagExistsWithValue(DCM_BitsStored)) ds->findAndGetUint16(DCM_BitsStored, stored);
        if (stored < 1 || stored > allocated)
            detail::fail_read(path, "Bits Stored " + std::to_string(stored) + " does not fit Bits Allocated " +
                                        std::to_string(allocated));
        ds->findAndGetUint16(DCM_PixelRepresentation, representation);
        if (representation > 1)
            detail::fail_read(path, "an invalid Pixel Representation " + std::to_string(representation));
        l.bits_allocated = allocated;
        l.bits_stored = stored;
        l.is_signed = representation == 1;
    } else {
        detail::fail_read(path, "no pixel data");
    }
    std::optional<std::uint64_t> bytes = detail::checked_mul(l.frames, l.rows);
    if (bytes) bytes = detail::checked_mul(*bytes, l.cols);
    if (bytes) bytes = detail::checked_mul(*bytes, static_cast<std::uint64_t>(l.bits_allocated / 8));
    if (!bytes) detail::fail_read(path, "an image too large to describe (" + layout_text(l) + ")");
    l.bytes = *bytes;
    return l;
}

// The stored pixel data must be exactly what the header describes (one padding
// byte allowed): more or less means the header and the data disagree, and no
// reading of either could be trusted.
void check_stored_length(const std::string& path, const Layout& l, std::uint64_t stored) {
    if (stored < l.bytes)
        detail::fail_read(path, "truncated pixel data (it holds " + std::to_string(stored) + " bytes; " + layout_text(l) +
                                    " need " + std::to_string(l.bytes) + ")");
    if (stored > l.bytes + (l.bytes % 2))
        detail::fail_read(path, "the pixel data holds " + std::to_string(stored) + " bytes, more than the " +
                                    layout_text(l) + " the header describes (" + std::to_string(l.bytes) + " bytes)");
}

// Compressed pixel data: every frame needs a fragment of its own, and the frames
// cannot decode to more than the compressed bytes can hold; both are checked
// before anything is decoded.
void check_compressed(const std::string& path, DcmDataset* ds, const Layout& l) {
    DcmElement* elem = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, elem).bad() || !elem) detail::fail_read(path, "no pixel data");
    DcmPixelSequence* seq = nullptr;
    if (static_cast<DcmPixelData*>(elem)->getEncapsulatedRepresentation(ds->getOriginalXfer(), nullptr, seq).bad() ||
        !seq)
        detail::fail_read(path, "its compressed pixel data cannot be found");
    const unsigned long items = seq->card();
    std::uint64_t compressed = 0;
    for (unsigned long i = 1; i < items; ++i) {
        DcmPixelItem* item = nullptr;
        if (seq->getItem(item, i).good() && item) compressed += item->getLength();
    }
    const std::uint64_t fragments = items > 0 ? items - 1 : 0;
    if (fragments < l.frames)
        detail::fail_read(path, "the header declares " + std::to_string(l.frames) + " frames but the compressed pixel data holds " +
                                    std::to_string(fragments) + " fragment(s)");
    if (l.bytes > detail::max_decoded_size(compressed))
        detail::fail_read(path, "the compressed pixel data (" + std::to_string(compressed) + " bytes) cannot hold the " +
                                    layout_text(l) + " the header describes");
}

std::uint64_t element_length(DcmDataset* ds, const DcmTagKey& tag) {
    DcmElement* elem = nullptr;
    if (ds->findAndGetElement(tag, elem).bad() || !elem) return 0;
    return elem->getLength();
}

// The modality rescale, when present, must be usable: a slope of zero or a value
// that is not finite would turn every pixel into one value or into nonsense.
std::pair<double, double> read_rescale(const std::string& path, DcmDataset* ds) {
    auto value = [&](const DcmTagKey& tag, const char* name, double fallback, bool nonzero) {
        if (!ds->tagExistsWithValue(tag)) return fallback;
        Float64 v = 0;
        OFString text;
        ds->findAndGetOFString(tag, text);
        if (ds->findAndGetFloat64(tag, v).bad() || !std::isfinite(v) || (nonzero && v == 0.0))
            detail::fail_read(path, std::string("an invalid ") + name + " '" + text.c_str() + "'");
        return static_cast<double>(v);
    };
    return {value(DCM_RescaleSlope, "Rescale Slope", 1.0, true), value(DCM_RescaleIntercept, "Rescale Intercept", 0.0, false)};
}

Pixels read_pixels(const std::string& path, DcmDataset* ds) {
    check_transfer_syntax(path, ds);
    const Layout l = read_layout(path, ds);
    const auto [slope, intercept] = read_rescale(path, ds);
    const bool encapsulated = l.element == DCM_PixelData && DcmXfer(ds->getOriginalXfer()).isEncapsulated();
    if (encapsulated) check_compressed(path, ds, l);
    else check_stored_length(path, l, element_length(ds, l.element));

    // Compressed pixel data is decoded in place.
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
        !ds->canWriteXfer(EXS_LittleEndianExplicit))
        detail::fail_read(path, "its pixel data cannot be decoded");
    if (encapsulated) check_stored_length(path, l, element_length(ds, l.element));

    Pixels px;
    px.frames = l.frames;
    px.rows = l.rows;
    px.cols = l.cols;
    px.has_frames_attribute = l.has_frames_attribute;
    px.monochrome1 = l.monochrome1;
    px.values.resize(l.frames * l.rows * l.cols);
    const std::size_t n = px.values.size();
    unsigned long count = 0;
    auto require = [&](const OFCondition& st, const void* data, unsigned long got) {
        if (st.bad() || !data || got < n)
            detail::fail_read(path, "truncated pixel data (" + std::to_string(got) + " of " + std::to_string(n) + " values)");
    };
    if (l.element == DCM_FloatPixelData) {
        const Float32* f = nullptr;
        const OFCondition st = ds->findAndGetFloat32Array(DCM_FloatPixelData, f, &count);
        require(st, f, count);
        take(f, px.values, 0, true);
    } else if (l.element == DCM_DoubleFloatPixelData) {
        const Float64* f = nullptr;
        const OFCondition st = ds->findAndGetFloat64Array(DCM_DoubleFloatPixelData, f, &count);
        require(st, f, count);
        take(f, px.values, 0, true);
    } else if (l.bits_allocated == 8) {
        const Uint8* p = nullptr;
        const OFCondition st = ds->findAndGetUint8Array(DCM_PixelData, p, &count);
        require(st, p, count);
        take(p, px.values, l.bits_stored, l.is_signed);
        px.unsigned_8bit = !l.is_signed;
    } else if (l.bits_allocated == 16) {
        const Uint16* p = nullptr;
        const OFCondition st = ds->findAndGetUint16Array(DCM_PixelData, p, &count);
        require(st, p, count);
        take(p, px.values, l.bits_stored, l.is_signed);
    } else {
        // 32-bit samples arrive as 16-bit words in this machine's order; which
        // word of a sample is the high one is the stored byte order's choice.
        const Uint16* p = nullptr;
        const OFCondition st = ds->findAndGetUint16Array(DCM_PixelData, p, &count);
        require(st, p, count / 2);
        const bool big_endian = DcmXfer(ds->getOriginalXfer()).getByteOrder() == EBO_BigEndian;
        std::vector<Uint32> words(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Uint32 first = p[2 * i], second = p[2 * i + 1];
            words[i] = big_endian ? (first << 16) | second : (second << 16) | first;
        }
        take(words.data(), px.values, l.bits_stored, l.is_signed);
    }

    if (slope != 1.0 || intercept != 0.0) {
        for (double& v : px.values) v = v * slope + intercept;
        px.unsigned_8bit = false;
    }
    return px;
}

}  // namespace

ArrayPtr read_dicom_file(const std::string& path, bool as_uint8) {
    return detail::guard_memory(path, [&] {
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
    });
}

CurveDataPtr read_curve_dicom_file(const std::string& path) {
    return detail::guard_memory(path, [&] {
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
        detail::check_record(path, *rec);
        return rec;
    });
}

}  // namespace quilmo::utils::FileIO
