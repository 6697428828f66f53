#include "quilmo/utils/FileIO_dicom.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcstack.h>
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
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <tuple>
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

// Whole samples of `bytes` bytes, most significant first, as stored.
struct BigEndianSamples {
    const Uint8* data;
    int bytes;
    int bits_stored;
    bool is_signed;
    double operator()(std::size_t i) const {
        const Uint8* p = data + i * static_cast<std::size_t>(bytes);
        Uint32 v = 0;
        for (int k = 0; k < bytes; ++k) v = (v << 8) | p[k];
        return sample_value<Uint32>(v, bits_stored, is_signed);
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
                 WordPairSamples, BigEndianSamples>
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

// The smallest and largest finite value of value(0) ... value(n - 1); nothing
// when there is none.
template <typename Values>
std::optional<std::pair<double, double>> finite_min_max(const Values& value, std::size_t n) {
    std::mutex mutex;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    quilmo::parallel_for(n, kValuesPerThread, [&](std::size_t begin, std::size_t end) {
        double l = std::numeric_limits<double>::infinity(), h = -l;
        for (std::size_t i = begin; i < end; ++i) {
            const double v = value(i);
            if (!std::isfinite(v)) continue;
            l = std::min(l, v);
            h = std::max(h, v);
        }
        std::lock_guard<std::mutex> lock(mutex);
        lo = std::min(lo, l);
        hi = std::max(hi, h);
    });
    if (lo > hi) return std::nullopt;
    return std::pair{lo, hi};
}

const char* const kReadableSyntaxes =
    "uncompressed (implicit or explicit VR, little or big endian, also deflated), JPEG, JPEG-LS and RLE are read";

// ---- Structure scan ------------------------------------------------------------
// The library reads nested sequences recursively, so a small file of thousands
// of nested sequences would exhaust its stack; and it holds every element it
// reads. Before it parses a file, the scan below walks the element structure as
// the library will read it (the file meta group, the data set, and the inflated
// data set of a deflated file) to bound how deeply sequences nest and how many
// elements there are. Where the structure cannot be followed (a length past the
// end of the data), the walk stops and leaves the verdict to the library, which
// cannot read further either.

// Most data elements and items one file may hold: each costs the library far
// more memory than the few bytes it can be stored in.
constexpr std::uint64_t kMaxElements = detail::kMaxItems;
constexpr std::uint64_t kUndefined = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kUndefined32 = 0xffffffffu;

std::uint16_t u16(const unsigned char* p, bool be) {
    return be ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const unsigned char* p, bool be) {
    return be ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
              : std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The library takes an element for one of the file meta group (0002) by its
// first two bytes, in either byte order.
bool meta_group(const unsigned char* tag) { return (tag[0] == 0x02 && tag[1] == 0x00) || (tag[0] == 0x00 && tag[1] == 0x02); }

struct Encoding {
    bool explicit_vr = true;
    bool big_endian = false;
};

Encoding encoding_of(const DcmXfer& x) { return {x.isExplicitVR() == OFTrue, x.isBigEndian() == OFTrue}; }

// The library's guess at the encoding of data that does not declare it (the file
// meta group, a data set without a known transfer syntax), from the first tag
// and what may be its VR.
Encoding guess_encoding(const unsigned char* first6) {
    struct Guess : DcmItem {
        E_TransferSyntax of(const unsigned char* bytes) {
            DcmInputBufferStream stream;
            stream.setBuffer(bytes, 6);
            stream.setEos();
            return checkTransferSyntax(stream);
        }
    };
    return encoding_of(DcmXfer(Guess().of(first6)));
}

// The bytes the scan reads. Positions only go forward, except that the start of
// the last read may be read again.
class ScanInput {
public:
    virtual ~ScanInput() = default;
    virtual bool read_at(std::uint64_t pos, unsigned char* out, std::size_t n) = 0;
};

class FileScanInput final : public ScanInput {
public:
    FileScanInput(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}
    bool read_at(std::uint64_t pos, unsigned char* out, std::size_t n) override {
        if (pos > size_ || n > size_ - pos) return false;
        return fseeko(f_, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fread(out, 1, n, f_) == n;
    }

private:
    std::FILE* f_;
    std::uint64_t size_;
};

// The data set of a deflated file, inflated as far as the scan asks and not kept.
// The library inflates all of it into memory, so its size is bounded: by what
// the image its header describes needs, and kExpansionAllowance for the rest.
class InflatedScanInput final : public ScanInput {
public:
    InflatedScanInput(detail::Inflater& inflater, const std::string& path) : inflater_(inflater), path_(path) {}

    bool read_at(std::uint64_t pos, unsigned char* out, std::size_t n) override {
        if (pos < start_) return false;
        if (pos + n > start_ + buffer_.size()) {
            // Keep only what lies from pos on, then decode what is missing.
            const std::uint64_t drop = std::min<std::uint64_t>(pos - start_, buffer_.size());
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
            start_ += drop;
            while (start_ + buffer_.size() < pos + n) {
                const std::size_t got = decode();
                if (got == 0) return false;
                std::size_t skip = 0;
                if (buffer_.empty() && start_ < pos) {
                    skip = static_cast<std::size_t>(std::min<std::uint64_t>(pos - start_, got));
                    start_ += skip;
                }
                buffer_.insert(buffer_.end(), chunk_.begin() + static_cast<std::ptrdiff_t>(skip),
                               chunk_.begin() + static_cast<std::ptrdiff_t>(got));
            }
        }
        std::memcpy(out, buffer_.data() + (pos - start_), n);
        return true;
    }

    // The pixel data of the image the header describes may be decoded besides the allowance.
    void allow(std::uint64_t bytes) { budget_ = std::max(budget_, detail::kExpansionAllowance + bytes); }

    // Decodes (and drops) the rest, so that all the library will hold is bounded.
    void finish() {
        while (decode() > 0) {
        }
    }

private:
    std::size_t decode() {
        if (ended_) return 0;
        const std::size_t got = inflater_.read(reinterpret_cast<char*>(chunk_.data()), chunk_.size());
        if (got < chunk_.size()) ended_ = true;
        decoded_ += got;
        if (decoded_ > budget_)
            detail::fail_read(path_, "its deflated data set holds more than " + std::to_string(budget_) +
                                         " bytes, more than the image its header describes and " +
                                         std::to_string(detail::kExpansionAllowance) + " bytes besides");
        return got;
    }

    detail::Inflater& inflater_;
    const std::string& path_;
    std::vector<unsigned char> chunk_ = std::vector<unsigned char>(std::size_t{1} << 16);
    std::vector<unsigned char> buffer_;  // decoded bytes from start_ on
    std::uint64_t start_ = 0;
    std::uint64_t decoded_ = 0;
    std::uint64_t budget_ = detail::kExpansionAllowance;
    bool ended_ = false;
};

// Called for each element of the top level, before its value is passed over.
using TopElement = std::function<void(std::uint16_t group, std::uint16_t element, std::uint64_t value_pos,
                                      std::uint64_t length)>;

class StructureScan {
public:
    explicit StructureScan(const std::string& path) : path_(path) {}

    // Walks the elements from `pos`, read with `encoding`. The top level ends at
    // `end`, or (`meta_group_only`) before the first element outside group 0002.
    // Returns where it ended, or nothing when the data ends first or cannot be
    // followed.
    std::optional<std::uint64_t> walk(ScanInput& in, std::uint64_t pos, std::uint64_t end, Encoding encoding,
                                      bool meta_group_only, const TopElement& on_top = {}) {
        struct Frame {
            std::uint64_t end;  // kUndefined: ends at its delimiter
            bool sequence;      // a sequence (holds items) or an item (holds elements)
            bool fragments;     // a sequence of compressed fragments (their items hold bytes)
            bool tentative;     // a value that may also be read as a value (see below)
            Encoding encoding;
        };
        std::vector<Frame> stack{{end, false, false, false, encoding}};
        std::vector<std::size_t> tentative;  // positions in `stack` of the tentative frames
        int depth = 0;
        auto pop = [&] {
            depth -= stack.back().sequence;
            if (!tentative.empty() && tentative.back() == stack.size() - 1) tentative.pop_back();
            stack.pop_back();
        };
        // The innermost tentative frame did not hold a consistent sequence: the
        // library reads it as a value, and goes on after it.
        auto give_up = [&]() -> bool {
            if (tentative.empty()) return false;
            const std::size_t t = tentative.back();
            pos = stack[t].end;
            while (stack.size() > t) pop();
            return true;
        };
        unsigned char e[12];
        while (!stack.empty()) {
            if (!tentative.empty() && pos >= stack[tentative.back()].end) {
                give_up();
                continue;
            }
            const Frame& top = stack.back();
            if (pos >= top.end) {
                pop();
                continue;
            }
            const bool be = top.encoding.big_endian;
            if (!in.read_at(pos, e, 8)) {
                if (give_up()) continue;
                return std::nullopt;
            }
            if (meta_group_only && stack.size() == 1 && !meta_group(e))
                return pos;
            if (++elements_ > kMaxElements)
                detail::fail_read(path_, "more than " + std::to_string(kMaxElements) + " data elements and items");
            const std::uint16_t group = u16(e, be), element = u16(e + 2, be);
            if (group == 0xfffe && (element == 0xe000 || element == 0xe00d || element == 0xe0dd)) {
                // Items and delimiters: a tag and a 4-byte length, never a VR.
                const std::uint64_t length = u32(e + 4, be);
                pos += 8;
                if (element == 0xe000 && top.sequence) {
                    if (top.fragments) {
                        if (length == kUndefined32) {
                            if (give_up()) continue;
                            return std::nullopt;
                        }
                        pos += length;
                    } else {
                        const std::uint64_t item_end = length == kUndefined32 ? kUndefined : pos + length;
                        stack.push_back({item_end, false, false, false, top.encoding});
                    }
                } else if ((element == 0xe00d && !top.sequence) || (element == 0xe0dd && top.sequence)) {
                    if (stack.size() == 1) return pos;  // the library ends the top level there
                    pop();
                }
                continue;
            }
            std::uint64_t length;
            std::uint64_t header = 8;
            bool sequence;
            Encoding contents = top.encoding;
            if (top.encoding.explicit_vr) {
                const char text[3] = {static_cast<char>(e[4]), static_cast<char>(e[5]), '\0'};
                DcmEVR vr = DcmVR(text).getEVR();
                // The library reads this known mistake of some writers as OW.
                if (group == 0x7fe0 && element == 0x0010 && std::strcmp(text, "OX") == 0) vr = EVR_OW;
                if (DcmVR(vr).usesExtendedLengthEncoding()) {
                    if (!in.read_at(pos, e, 12)) {
                        if (give_up()) continue;
                        return std::nullopt;
                    }
                    header = 12;
                    length = u32(e + 8, be);
                } else {
                    length = u16(e + 6, be);
                }
                sequence = vr == EVR_SQ;
                if (vr == EVR_UN && length == kUndefined32) contents = {false, false};  // read as implicit VR little endian
            } else {
                length = u32(e + 4, be);
                sequence = DcmTag(DcmTagKey(group, element)).getEVR() == EVR_SQ;
            }
            pos += header;
            if (stack.size() == 1 && on_top) on_top(group, element, pos, length);
            bool tentative_sequence = false;
            if (length != kUndefined32 && !sequence && !top.encoding.explicit_vr && length >= 8) {
                // In implicit VR the library looks a private element up in its
                // private dictionaries, where some are sequences: a value that
                // begins with an item is walked as a sequence, tentatively.
                unsigned char v[4];
                tentative_sequence = in.read_at(pos, v, 4) && u16(v, be) == 0xfffe && u16(v + 2, be) == 0xe000;
            }
            if (length == kUndefined32) {
                stack.push_back({kUndefined, true, group == 0x7fe0 && element == 0x0010, false, contents});
            } else if (sequence || tentative_sequence) {
                stack.push_back({pos + length, true, false, tentative_sequence, contents});
                if (tentative_sequence) tentative.push_back(stack.size() - 1);
            } else {
                pos += length;
                continue;
            }
            if (++depth > detail::kMaxNesting)
                detail::fail_read(path_, "sequences nested more than " + std::to_string(detail::kMaxNesting) + " deep");
        }
        return pos;
    }

private:
    const std::string& path_;
    std::uint64_t elements_ = 0;
};

// What the header of a deflated data set says of its image, gathered as the
// scan passes: the pixel data it describes is allowed besides the allowance.
struct ImageSize {
    std::uint64_t rows = 0, cols = 0, samples = 1, bits = 0, frames = 1;

    void note(InflatedScanInput& in, std::uint16_t group, std::uint16_t element, std::uint64_t pos, std::uint64_t length) {
        auto us = [&](std::uint64_t& out) {
            unsigned char v[2];
            if (length == 2 && in.read_at(pos, v, 2)) out = u16(v, false);
        };
        if (group == 0x0028) {
            if (element == 0x0002) us(samples);
            else if (element == 0x0010) us(rows);
            else if (element == 0x0011) us(cols);
            else if (element == 0x0100) us(bits);
            else if (element == 0x0008 && length > 0 && length <= 16) {
                char text[17] = {};
                if (in.read_at(pos, reinterpret_cast<unsigned char*>(text), static_cast<std::size_t>(length)))
                    frames = std::strtoull(text, nullptr, 10);
            }
        } else if (group == 0x7fe0 && (element == 0x0008 || element == 0x0009 || element == 0x0010) &&
                   length != kUndefined32) {
            const std::uint64_t bytes = element == 0x0008 ? 4 : element == 0x0009 ? 8 : bits / 8;
            std::optional<std::uint64_t> frame = detail::checked_mul(rows, cols);
            if (frame) frame = detail::checked_mul(*frame, samples);
            if (frame) frame = detail::checked_mul(*frame, bytes);
            std::optional<std::uint64_t> all = frame ? detail::checked_mul(*frame, frames) : std::nullopt;
            // Padding after the last frame, less than a frame, is read past.
            if (all && *frame > 0 && length < *all + *frame) in.allow(length);
        }
    }
};

// Bounds the structure the library will read, before it reads it.
void check_structure(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) detail::fail_read(path, std::strerror(errno));
    fseeko(f.get(), 0, SEEK_END);
    const off_t file_size = ftello(f.get());
    const std::uint64_t size = file_size > 0 ? static_cast<std::uint64_t>(file_size) : 0;
    FileScanInput in(f.get(), size);
    StructureScan scan(path);

    // File meta information: after the preamble and "DICM" when there are, and
    // only when it starts with an element of group 0002. The library reads it up
    // to the end its group length (0002,0000) gives, or else while the elements
    // are of group 0002, in the encoding it guesses from the first element.
    std::uint64_t pos = 0;
    unsigned char head[132];
    if (in.read_at(0, head, 132) && std::memcmp(head + 128, "DICM", 4) == 0) pos = 132;
    std::string declared;  // the transfer syntax (0002,0010)
    unsigned char first[12];
    if (in.read_at(pos, first, 6) && meta_group(first)) {
        const Encoding meta = guess_encoding(first);
        std::uint64_t meta_end = kUndefined;
        if (u16(first, meta.big_endian) == 0x0002 && u16(first + 2, meta.big_endian) == 0x0000 &&
            in.read_at(pos, first, 12)) {
            // Its value, 4 bytes after a header of 8 (explicit VR UL or implicit VR).
            const bool ul = !meta.explicit_vr || (first[4] == 'U' && first[5] == 'L');
            const std::uint64_t length = meta.explicit_vr ? u16(first + 6, meta.big_endian) : u32(first + 4, meta.big_endian);
            unsigned char v[4];
            if (ul && length >= 4 && in.read_at(pos + 8, v, 4)) meta_end = pos + 8 + length + u32(v, meta.big_endian);
        }
        auto note_syntax = [&](std::uint16_t group, std::uint16_t element, std::uint64_t at, std::uint64_t length) {
            char uid[256];
            if (group != 0x0002 || element != 0x0010 || length >= sizeof uid || !declared.empty() ||
                !in.read_at(at, reinterpret_cast<unsigned char*>(uid), length))
                return;
            declared.assign(uid, length);
            while (!declared.empty() && (declared.back() == '\0' || declared.back() == ' ')) declared.pop_back();
        };
        const auto data_start = scan.walk(in, pos, meta_end, meta, meta_end == kUndefined, note_syntax);
        if (!data_start) return;
        pos = *data_start;
    }

    // The data set: in the transfer syntax the meta group declares, when the
    // library knows it, else in the one it guesses.
    const DcmXfer x(declared.c_str());
    Encoding encoding;
    if (!declared.empty() && x.getXfer() != EXS_Unknown) {
        encoding = encoding_of(x);
    } else {
        unsigned char six[6];
        if (!in.read_at(pos, six, 6)) return;
        encoding = guess_encoding(six);
    }
    if (!declared.empty() && x.getStreamCompression() == ESC_zlib) {
        // A deflated data set (a raw deflate stream, as the library expects it).
        const std::uint64_t compressed = size - std::min(pos, size);
        detail::Inflater inflater(detail::file_region_input(f.get(), pos, compressed), compressed,
                                  detail::Inflater::Framing::Raw, path);
        InflatedScanInput data(inflater, path);
        ImageSize image;
        scan.walk(data, 0, kUndefined, {true, false}, false,
                  [&](std::uint16_t group, std::uint16_t element, std::uint64_t at, std::uint64_t length) {
                      image.note(data, group, element, at, length);
                  });
        // The stream must be whole and decode to its end within the budget.
        // What follows its end in the file (a pad byte, or the checksum and
        // length a gzip-style writer appends) is not part of the data set: the
        // library reads no further than the stream, and neither does the scan.
        data.finish();
        return;
    }
    if (x.getStreamCompression() == ESC_unsupported && !declared.empty())
        detail::fail_read(path, std::string("its transfer syntax, ") + x.getXferName() + " (" + declared +
                                    "), is not supported; " + kReadableSyntaxes);
    scan.walk(in, pos, size, encoding, false);
}

std::unique_ptr<DcmFileFormat> load(const std::string& path) {
    register_codecs();
    detail::require_nonempty_file(path);
    check_structure(path);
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

// The stored pixel data must hold what the header describes. Writers may pad
// after the last frame, so less than one frame more is read past; a whole frame
// more, or anything less, means the header and the data disagree, and no reading
// of either could be trusted.
void check_stored_length(const std::string& path, const Layout& l, std::uint64_t stored) {
    if (stored < l.bytes)
        detail::fail_read(path, "truncated pixel data (it holds " + std::to_string(stored) + " bytes; " + layout_text(l) +
                                    " need " + std::to_string(l.bytes) + ")");
    const std::uint64_t frame = l.bytes / l.frames;
    if (stored - l.bytes >= std::max<std::uint64_t>(frame, 2))
        detail::fail_read(path, "the pixel data holds " + std::to_string(stored) + " bytes, a frame or more beyond the " +
                                    layout_text(l) + " the header describes (" + std::to_string(l.bytes) + " bytes)");
}

// The top-level Pixel Data element, or nothing.
DcmPixelData* pixel_data(DcmDataset* ds) {
    DcmElement* elem = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, elem).bad() || !elem || elem->ident() != EVR_PixelData) return nullptr;
    return static_cast<DcmPixelData*>(elem);
}

// The bytes of compressed fragments, read in order across fragment ends.
class FragmentBytes {
public:
    FragmentBytes(const std::vector<std::pair<const Uint8*, std::uint64_t>>& fragments, std::size_t first)
        : fragments_(fragments), index_(first) {}
    bool get(std::uint8_t& out) {
        while (index_ < fragments_.size() && offset_ >= fragments_[index_].second) {
            ++index_;
            offset_ = 0;
        }
        if (index_ >= fragments_.size()) return false;
        out = fragments_[index_].first[offset_++];
        return true;
    }
    bool skip(std::uint64_t n) {
        for (std::uint8_t b; n > 0; --n)
            if (!get(b)) return false;
        return true;
    }

private:
    const std::vector<std::pair<const Uint8*, std::uint64_t>>& fragments_;
    std::size_t index_;
    std::uint64_t offset_ = 0;
};

struct CodedImage {
    std::uint64_t rows = 0, cols = 0, components = 0;
};

// The size a JPEG or JPEG-LS image is coded in, from its frame header; nothing
// where the header cannot be found (the decoder then has the last word).
std::optional<CodedImage> jpeg_size(FragmentBytes bytes) {
    std::uint8_t a = 0, b = 0;
    if (!bytes.get(a) || !bytes.get(b) || a != 0xff || b != 0xd8) return std::nullopt;
    for (;;) {
        if (!bytes.get(a) || a != 0xff) return std::nullopt;
        do {
            if (!bytes.get(b)) return std::nullopt;
        } while (b == 0xff);
        if (b == 0xd8 || b == 0x01 || (b >= 0xd0 && b <= 0xd7)) continue;  // markers without a length
        if (b == 0xd9 || b == 0xda) return std::nullopt;                    // no frame header before the scan
        std::uint8_t h = 0, l = 0;
        if (!bytes.get(h) || !bytes.get(l)) return std::nullopt;
        const unsigned length = (unsigned{h} << 8) | l;
        if (length < 2) return std::nullopt;
        // Start of frame: every coding process of JPEG (not the table and
        // arithmetic-conditioning markers among them), and JPEG-LS.
        const bool frame_header = (b >= 0xc0 && b <= 0xcf && b != 0xc4 && b != 0xc8 && b != 0xcc) || b == 0xf7;
        if (!frame_header) {
            if (!bytes.skip(length - 2)) return std::nullopt;
            continue;
        }
        std::uint8_t f[6];
        for (auto& x : f)
            if (!bytes.get(x)) return std::nullopt;
        return CodedImage{(std::uint64_t{f[1]} << 8) | f[2], (std::uint64_t{f[3]} << 8) | f[4], f[5]};
    }
}

// The samples one segment of an RLE frame decodes to (a run cut short by the
// end of the segment, such as a padding byte, decodes to nothing).
std::uint64_t rle_segment_samples(const Uint8* p, std::uint64_t size) {
    std::uint64_t n = 0, i = 0;
    while (i < size) {
        const int control = static_cast<std::int8_t>(p[i++]);
        if (control >= 0) {
            const std::uint64_t literal = static_cast<std::uint64_t>(control) + 1;
            if (literal > size - i) break;
            n += literal;
            i += literal;
        } else if (control != -128) {
            if (i >= size) break;
            n += static_cast<std::uint64_t>(1 - control);
            ++i;
        }
    }
    return n;
}

std::string image_text(std::uint64_t rows, std::uint64_t cols, std::uint64_t components) {
    return std::to_string(rows) + " x " + std::to_string(cols) + " (" + std::to_string(components) +
           (components == 1 ? " component)" : " components)");
}

// Each compressed frame must decode to the image the header describes: the
// decoder fills a frame of the header's size with whatever the image holds, so a
// smaller image would come back padded with zeros and a larger one cut.
void check_coded_frames(const std::string& path, const Layout& l, bool rle,
                        const std::vector<std::pair<const Uint8*, std::uint64_t>>& fragments) {
    const std::uint64_t plane = std::uint64_t{l.rows} * l.cols;
    if (rle) {
        // One fragment per frame: a header of 16 little-endian words (the number of
        // segments, then their offsets), and a segment per byte of a sample.
        if (fragments.size() != l.frames) return;
        const std::uint64_t expected = static_cast<std::uint64_t>(l.bits_allocated / 8);
        for (std::size_t k = 0; k < fragments.size(); ++k) {
            const auto [p, size] = fragments[k];
            if (size < 64) detail::fail_read(path, "RLE frame " + std::to_string(k + 1) + " has no complete header");
            const std::uint64_t segments = u32(p, false);
            if (segments != expected)
                detail::fail_read(path, "RLE frame " + std::to_string(k + 1) + " holds " + std::to_string(segments) +
                                            " segment(s), but samples of " + std::to_string(l.bits_allocated) +
                                            " bits need " + std::to_string(expected));
            for (std::uint64_t s = 0; s < segments; ++s) {
                const std::uint64_t begin = u32(p + 4 + 4 * s, false);
                const std::uint64_t end = s + 1 < segments ? u32(p + 8 + 4 * s, false) : size;
                if (begin < 64 || begin > end || end > size)
                    detail::fail_read(path, "RLE frame " + std::to_string(k + 1) + " has a segment outside the frame");
                const std::uint64_t samples = rle_segment_samples(p + begin, end - begin);
                if (samples != plane)
                    detail::fail_read(path, "RLE frame " + std::to_string(k + 1) + " decodes to " + std::to_string(samples) +
                                                " samples, but the header describes " + image_text(l.rows, l.cols, 1) +
                                                ", " + std::to_string(plane) + " samples");
            }
        }
        return;
    }
    // JPEG and JPEG-LS: every image starts a fragment with its start-of-image marker.
    std::size_t images = 0;
    for (std::size_t k = 0; k < fragments.size(); ++k) {
        const auto [p, size] = fragments[k];
        if (size < 2 || p[0] != 0xff || p[1] != 0xd8) continue;
        ++images;
        const auto coded = jpeg_size(FragmentBytes(fragments, k));
        if (coded && (coded->rows != l.rows || coded->cols != l.cols || coded->components != 1))
            detail::fail_read(path, "frame " + std::to_string(images) + " is compressed as an image of " +
                                        image_text(coded->rows, coded->cols, coded->components) +
                                        ", but the header describes " + image_text(l.rows, l.cols, 1));
    }
    if (images > l.frames)
        detail::fail_read(path, "the compressed pixel data holds " + std::to_string(images) + " images, but the header declares " +
                                    std::to_string(l.frames) + " frame(s)");
}

// Compressed pixel data: every frame needs a fragment of its own, the frames
// cannot decode to more than the compressed bytes can hold, and each must code
// the image the header describes; all checked before anything is decoded.
void check_compressed(const std::string& path, DcmDataset* ds, const Layout& l) {
    DcmPixelData* px = pixel_data(ds);
    if (!px) detail::fail_read(path, "no pixel data");
    DcmPixelSequence* seq = nullptr;
    if (px->getEncapsulatedRepresentation(ds->getOriginalXfer(), nullptr, seq).bad() || !seq)
        detail::fail_read(path, "its compressed pixel data cannot be found");
    const unsigned long items = seq->card();
    std::uint64_t compressed = 0;
    std::vector<std::pair<const Uint8*, std::uint64_t>> fragments;
    for (unsigned long i = 1; i < items; ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (seq->getItem(item, i).bad() || !item) continue;
        compressed += item->getLength();
        if (item->getUint8Array(bytes).good() && bytes) fragments.emplace_back(bytes, item->getLength());
        else fragments.emplace_back(nullptr, 0);
    }
    const std::uint64_t count = items > 0 ? items - 1 : 0;
    if (count < l.frames)
        detail::fail_read(path, "the header declares " + std::to_string(l.frames) + " frames but the compressed pixel data holds " +
                                    std::to_string(count) + " fragment(s)");
    if (l.bytes > detail::max_decoded_size(compressed))
        detail::fail_read(path, "the compressed pixel data (" + std::to_string(compressed) + " bytes) cannot hold the " +
                                    layout_text(l) + " the header describes");
    check_coded_frames(path, l, ds->getOriginalXfer() == EXS_RLELossless, fragments);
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

    // Compressed pixel data is decoded in place; only the image's own (pixel data
    // nested in sequences, such as icons, is never used).
    if (encapsulated) {
        DcmPixelData* pd = pixel_data(ds);
        DcmStack stack;
        stack.push(ds);
        stack.push(pd);
        if (!pd || pd->chooseRepresentation(EXS_LittleEndianExplicit, nullptr, stack).bad() ||
            !pd->canWriteXfer(EXS_LittleEndianExplicit, ds->getOriginalXfer()))
            detail::fail_read(path, "its pixel data cannot be decoded");
        check_stored_length(path, l, element_length(ds, l.element));
    }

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
    } else if (DcmXfer(ds->getOriginalXfer()).isBigEndian() && pixel_data(ds) &&
               pixel_data(ds)->getTag().getEVR() == EVR_OB) {
        // Pixel Data of VR OB is held as the bytes stored, which a big-endian
        // transfer syntax orders most significant first within each sample.
        const Uint8* p = nullptr;
        const OFCondition st = ds->findAndGetUint8Array(DCM_PixelData, p, &count);
        const int bytes = l.bits_allocated / 8;
        require(st, p, count / static_cast<unsigned long>(bytes));
        px.samples = BigEndianSamples{p, bytes, l.bits_stored, l.is_signed};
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
            // Stretched to 0..255 from the smallest and largest finite value,
            // unless already stored so; a sample that is not a finite number
            // (NaN or infinite float data) has no place on that scale and
            // becomes 0.
            const bool stretch = as_uint8 && !px.unsigned_8bit;
            const bool invert = as_uint8 && px.monochrome1;
            double lo = 0.0, hi = 0.0;
            if (stretch && n > 0) {
                if (const auto range = finite_min_max(value, n)) std::tie(lo, hi) = *range;
            }
            // Where hi - lo would overflow (double data near its limits), both are halved first.
            const bool halve = !(hi - lo <= std::numeric_limits<double>::max() / 255.0);
            const double range = halve ? hi * 0.5 - lo * 0.5 : hi - lo;
            quilmo::parallel_for(n, kValuesPerThread, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    double v = value(i);
                    if (stretch) {
                        if (!std::isfinite(v)) {
                            out[i] = 0.0f;
                            continue;
                        }
                        if (range <= 0) v = 0.0;
                        else if (halve) v = std::nearbyint((v * 0.5 - lo * 0.5) / range * 255.0);
                        else v = std::nearbyint((v - lo) * 255.0 / range);
                    }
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
