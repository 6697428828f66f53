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
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "FileIO_common.h"
#include "quilmo/Parallel.h"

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

// A stored sample of `bits_stored` bits in a T, as a whole number.
template <typename T>
double sample_value(T stored, int bits_stored, bool is_signed) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        auto u = static_cast<std::uint64_t>(static_cast<U>(stored));
        const int bits = static_cast<int>(sizeof(T) * 8);
        if (bits_stored < bits) u &= (std::uint64_t{1} << bits_stored) - 1;
        std::int64_t v = static_cast<std::int64_t>(u);
        if (is_signed && (u >> (bits_stored - 1)) & 1) v -= static_cast<std::int64_t>(std::uint64_t{1} << bits_stored);
        return static_cast<double>(v);
    } else {
        return static_cast<double>(stored);
    }
}

// Samples as the library holds them, read where they lie.
template <typename T>
struct StoredSamples {
    const T* data;
    int bits_stored;
    bool is_signed;
    double operator()(std::size_t i) const { return sample_value(data[i], bits_stored, is_signed); }
};

// 32-bit samples as pairs of 16-bit words in this machine's order; which word
// of a sample is the high one is the stored byte order's choice.
struct WordPairSamples {
    const Uint16* data;
    bool big_endian;
    int bits_stored;
    bool is_signed;
    double operator()(std::size_t i) const {
        const Uint32 first = data[2 * i], second = data[2 * i + 1];
        return sample_value<Uint32>(big_endian ? (first << 16) | second : (second << 16) | first, bits_stored,
                                    is_signed);
    }
};

// The pixel data of a loaded file, still in the library's memory (valid as
// long as the file object lives). Its values are read through visit(), so that
// they go straight into their final storage.
struct Pixels {
    std::size_t frames = 1;
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool has_frames_attribute = false;
    bool unsigned_8bit = false;    // stored as 8-bit unsigned integers without a rescale
    bool monochrome1 = false;
    double slope = 1.0, intercept = 0.0;
    std::variant<StoredSamples<Float32>, StoredSamples<Float64>, StoredSamples<Uint8>, StoredSamples<Uint16>,
                 WordPairSamples>
        samples{StoredSamples<Float32>{}};

    std::size_t count() const { return frames * rows * cols; }

    // Calls f(value) once, value(i) being the i-th value in row-major order,
    // rescaled, for i below count().
    template <typename F>
    void visit(F&& f) const {
        std::visit(
            [&](const auto& stored) {
                if (slope != 1.0 || intercept != 0.0)
                    f([&stored, s = slope, b = intercept](std::size_t i) { return stored(i) * s + b; });
                else
                    f(stored);
            },
            samples);
    }
};

// Values per thread worth converting in parallel.
constexpr std::size_t kValuesPerThread = std::size_t(1) << 18;

// The smallest and largest of value(0) ... value(n - 1), n > 0.
template <typename Values>
std::pair<double, double> min_max(const Values& value, std::size_t n) {
    std::mutex mutex;
    double lo = value(0), hi = lo;
    quilmo::parallel_for(n, kValuesPerThread, [&](std::size_t begin, std::size_t end) {
        double l = value(begin), h = l;
        for (std::size_t i = begin + 1; i < end; ++i) {
            const double v = value(i);
            l = std::min(l, v);
            h = std::max(h, v);
        }
        std::lock_guard<std::mutex> lock(mutex);
        lo = std::min(lo, l);
        hi = std::max(hi, h);
    });
    return {lo, hi};
}

const char* const kReadableSyntaxes =
    "uncompressed (implicit or explicit VR, little or big endian), JPEG, JPEG-LS and RLE are read";

// Walks the file's element structure, without the library, only to bound how
// deeply its sequences nest: the library reads nested sequences recursively,
// and a small file of thousands of nested sequences would exhaust its stack.
// Where the structure cannot be followed (a length past the end of the file),
// the walk stops and leaves the verdict to the library, which cannot nest
// deeper than the file reaches either.
class NestingScan {
public:
    NestingScan(const std::string& path, std::FILE* f, std::uint64_t size) : path_(path), f_(f), size_(size) {}

    void run() {
        std::uint64_t pos = 0;
        bool explicit_vr = true;
        unsigned char head[132];
        if (read_at(0, head, 132) && std::memcmp(head + 128, "DICM", 4) == 0) {
            pos = 132;
            std::string syntax;
            // File meta information: explicit VR little endian, group 0002.
            for (unsigned char e[12]; read_at(pos, e, 8) && u16(e, false) == 0x0002;) {
                const bool long_form = long_vr(e + 4);
                if (long_form && !read_at(pos, e, 12)) return;
                const std::uint64_t length = long_form ? u32(e + 8, false) : u16(e + 6, false);
                const std::uint64_t header = long_form ? 12 : 8;
                if (u16(e + 2, false) == 0x0010 && length < 256) {
                    char uid[256];
                    if (!read_at(pos + header, reinterpret_cast<unsigned char*>(uid), length)) return;
                    syntax.assign(uid, length);
                    while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' ')) syntax.pop_back();
                }
                pos += header + length;
            }
            // A deflated data set is decoded whole by the library before anything
            // can be checked, so a small file could make it decode gigabytes: it is
            // not read (image devices do not write it).
            if (const DcmXfer x(syntax.c_str()); x.getStreamCompression() != ESC_none)
                detail::fail_read(path_, std::string("its transfer syntax, ") + x.getXferName() + " (" + syntax +
                                             "), is not supported; " + kReadableSyntaxes);
            big_endian_ = syntax == "1.2.840.10008.1.2.2";
            explicit_vr = syntax != "1.2.840.10008.1.2";
        } else if (read_at(0, head, 8)) {
            // A bare data set: explicit when a VR follows the first tag, as the library guesses.
            explicit_vr = std::isupper(head[4]) && std::isupper(head[5]);
        }
        walk(pos, explicit_vr);
    }

private:
    struct Frame {
        std::uint64_t end;  // kUndefined: ends at its delimiter
        bool sequence;      // a sequence (holds items) or an item (holds elements)
        bool fragments;     // a sequence of compressed fragments (their items hold bytes)
        bool explicit_vr;
    };
    static constexpr std::uint64_t kUndefined = std::numeric_limits<std::uint64_t>::max();

    void walk(std::uint64_t pos, bool explicit_vr) {
        std::vector<Frame> stack{{size_, false, false, explicit_vr}};
        int depth = 0;
        unsigned char e[12];
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (pos >= std::min(top.end, size_)) {
                if (top.end == kUndefined && stack.size() > 1) return;  // the file ends inside a sequence
                depth -= top.sequence;
                stack.pop_back();
                continue;
            }
            const bool be = big_endian_ && top.explicit_vr;
            if (!read_at(pos, e, 8)) return;
            const std::uint16_t group = u16(e, be), element = u16(e + 2, be);
            if (group == 0xfffe) {
                const std::uint64_t length = u32(e + 4, be);
                pos += 8;
                if (element == 0xe000 && top.sequence) {
                    if (top.fragments) {
                        if (length == kUndefined32 || length > size_ - std::min(pos, size_)) return;
                        pos += length;
                    } else {
                        stack.push_back({length == kUndefined32 ? kUndefined : pos + length, false, false, top.explicit_vr});
                    }
                } else if ((element == 0xe00d && !top.sequence) || (element == 0xe0dd && top.sequence)) {
                    depth -= top.sequence;
                    stack.pop_back();
                }
                continue;
            }
            std::uint64_t length;
            std::uint64_t header = 8;
            bool sequence;
            bool contents_explicit = top.explicit_vr;
            if (top.explicit_vr) {
                const bool long_form = long_vr(e + 4);
                if (long_form) {
                    if (!read_at(pos, e, 12)) return;
                    header = 12;
                    length = u32(e + 8, be);
                } else {
                    length = u16(e + 6, be);
                }
                sequence = e[4] == 'S' && e[5] == 'Q';
                if (e[4] == 'U' && e[5] == 'N') {
                    // Unknown contents of undefined length are read as implicit VR sequences.
                    sequence = length == kUndefined32 || dictionary_sequence(group, element);
                    contents_explicit = false;
                }
            } else {
                length = u32(e + 4, be);
                sequence = dictionary_sequence(group, element);
            }
            pos += header;
            if (length == kUndefined32) {
                stack.push_back({kUndefined, true, group == 0x7fe0 && element == 0x0010, contents_explicit});
            } else if (sequence) {
                stack.push_back({pos + length, true, false, contents_explicit});
            } else {
                pos += length;
                continue;
            }
            if (++depth > detail::kMaxNesting)
                detail::fail_read(path_, "sequences nested more than " + std::to_string(detail::kMaxNesting) + " deep");
        }
    }

    static constexpr std::uint64_t kUndefined32 = 0xffffffffu;

    static bool long_vr(const unsigned char* vr) {
        static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
        for (const char* l : kLong)
            if (vr[0] == l[0] && vr[1] == l[1]) return true;
        return false;
    }
    static bool dictionary_sequence(std::uint16_t group, std::uint16_t element) {
        return DcmTag(DcmTagKey(group, element)).getEVR() == EVR_SQ;
    }
    static std::uint16_t u16(const unsigned char* p, bool be) {
        return be ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    static std::uint32_t u32(const unsigned char* p, bool be) {
        return be ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
                  : std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    }
    bool read_at(std::uint64_t pos, unsigned char* out, std::uint64_t n) {
        if (pos > size_ || n > size_ - pos) return false;
        return fseeko(f_, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fread(out, 1, n, f_) == n;
    }

    const std::string& path_;
    std::FILE* f_;
    std::uint64_t size_;
    bool big_endian_ = false;
};

void check_nesting(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) detail::fail_read(path, std::strerror(errno));
    fseeko(f.get(), 0, SEEK_END);
    const off_t size = ftello(f.get());
    NestingScan(path, f.get(), size > 0 ? static_cast<std::uint64_t>(size) : 0).run();
}

std::unique_ptr<DcmFileFormat> load(const std::string& path) {
    register_codecs();
    detail::require_nonempty_file(path);
    check_nesting(path);
    auto ff = std::make_unique<DcmFileFormat>();
    const OFCondition st = ff->loadFile(path.c_str());
    if (st.bad()) detail::fail_read(path, std::string("not a readable DICOM file (") + st.text() + ")");
    return ff;
}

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
    px.slope = slope;
    px.intercept = intercept;
    const std::size_t n = px.count();
    unsigned long count = 0;
    auto require = [&](const OFCondition& st, const void* data, unsigned long got) {
        if (st.bad() || !data || got < n)
            detail::fail_read(path, "truncated pixel data (" + std::to_string(got) + " of " + std::to_string(n) + " values)");
    };
    if (l.element == DCM_FloatPixelData) {
        const Float32* f = nullptr;
        const OFCondition st = ds->findAndGetFloat32Array(DCM_FloatPixelData, f, &count);
        require(st, f, count);
        px.samples = StoredSamples<Float32>{f, 0, true};
    } else if (l.element == DCM_DoubleFloatPixelData) {
        const Float64* f = nullptr;
        const OFCondition st = ds->findAndGetFloat64Array(DCM_DoubleFloatPixelData, f, &count);
        require(st, f, count);
        px.samples = StoredSamples<Float64>{f, 0, true};
    } else if (l.bits_allocated == 8) {
        const Uint8* p = nullptr;
        const OFCondition st = ds->findAndGetUint8Array(DCM_PixelData, p, &count);
        require(st, p, count);
        px.samples = StoredSamples<Uint8>{p, l.bits_stored, l.is_signed};
        px.unsigned_8bit = !l.is_signed;
    } else if (l.bits_allocated == 16) {
        const Uint16* p = nullptr;
        const OFCondition st = ds->findAndGetUint16Array(DCM_PixelData, p, &count);
        require(st, p, count);
        px.samples = StoredSamples<Uint16>{p, l.bits_stored, l.is_signed};
    } else {
        const Uint16* p = nullptr;
        const OFCondition st = ds->findAndGetUint16Array(DCM_PixelData, p, &count);
        require(st, p, count / 2);
        const bool big_endian = DcmXfer(ds->getOriginalXfer()).getByteOrder() == EBO_BigEndian;
        px.samples = WordPairSamples{p, big_endian, l.bits_stored, l.is_signed};
    }
    if (slope != 1.0 || intercept != 0.0) px.unsigned_8bit = false;
    return px;
}

}  // namespace

ArrayPtr read_dicom_file(const std::string& path, bool as_uint8) {
    return detail::guard_memory(path, [&] {
        auto ff = load(path);
        const Pixels px = read_pixels(path, ff->getDataset());
        Array a = px.has_frames_attribute ? Array::from_shape({px.frames, px.rows, px.cols})
                                          : Array::from_shape({px.rows, px.cols});
        float* out = a.data();
        const std::size_t n = px.count();
        px.visit([&](const auto& value) {
            // Stretched to 0..255 unless already stored so.
            const bool stretch = as_uint8 && !px.unsigned_8bit;
            const bool invert = as_uint8 && px.monochrome1;
            double min = 0.0, range = 0.0;
            if (stretch && n > 0) {
                const auto [lo, hi] = min_max(value, n);
                min = lo;
                range = hi - lo;
            }
            quilmo::parallel_for(n, kValuesPerThread, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    double v = value(i);
                    if (stretch) v = range > 0 ? std::nearbyint((v - min) * 255.0 / range) : 0.0;
                    if (invert) v = 255.0 - v;
                    out[i] = static_cast<float>(v);
                }
            });
        });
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
        const Pixels px = read_pixels(path, ds);
        if (px.frames != LAYER_BOUNDARY_KEYS.size())
            detail::fail_read(path, "a layer segmentation needs " + std::to_string(LAYER_BOUNDARY_KEYS.size()) +
                                        " frames, one per boundary; it has " + std::to_string(px.frames));
        auto rec = std::make_shared<CurveData>();
        const std::size_t plane = px.rows * px.cols;
        px.visit([&](const auto& value) {
            for (std::size_t k = 0; k < px.frames; ++k) {
                Curve c = Curve::from_shape({px.rows, px.cols});
                for (std::size_t i = 0; i < plane; ++i) c.data()[i] = value(k * plane + i);
                rec->curves.insert_or_assign(LAYER_BOUNDARY_KEYS[k], std::move(c));
            }
        });
        detail::check_record(path, *rec);
        return rec;
    });
}

}  // namespace quilmo::utils::FileIO
