/*
 * Holds the helpers the file readers and writers share: checks on files and the errors they raise,
 * whole-file reads and atomic writes through Qt, size bounds that stop overflow, strict UTF-8
 * decoding and escaping, a streaming zlib decoder, and conversion of a map value into a
 * segmentation record. The Inflater keeps a z_stream and a 64 KiB input buffer in its State and
 * pulls compressed bytes through an Input callback only when zlib has used up the last batch. skip
 * and at_end are built on read, and most_left bounds what remains through max_decoded_size.
 * record_from_value only builds the record; check_record then tests whether it is consistent.
 */
#include "FileIO_common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "quilmo/Errors.h"
#include "quilmo/utils/DataProcessing_shell.h"

namespace quilmo::utils::FileIO::detail {

namespace {
QString qpath(const std::string& path) { return QString::fromStdString(path); }
}  // namespace

// Existence is tested before kind, so a missing path and a folder get different messages, but both
// raise FileNotFoundError.
void require_file(const std::string& path) {
    const QFileInfo info(qpath(path));
    if (!info.exists()) throw FileNotFoundError("No such file: '" + path + "'");
    if (!info.isFile()) throw FileNotFoundError("Not a file: '" + path + "'");
}

// require_file runs first, so a missing file raises FileNotFoundError rather than the read error
// given for an empty one.
void require_nonempty_file(const std::string& path) {
    require_file(path);
    if (QFileInfo(qpath(path)).size() == 0) fail_read(path, "the file is empty");
}

void fail_read(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot read '" + path + "': " + reason);
}

void fail_write(const std::string& path, const std::string& reason) {
    throw OSError("Cannot write '" + path + "': " + reason);
}

std::string read_all_bytes(const std::string& path) {
    require_file(path);
    QFile file(qpath(path));
    if (!file.open(QIODevice::ReadOnly)) fail_read(path, file.errorString().toStdString());
    // The buffer is sized once from the size at open, and the loop keeps going because one
    // QFile::read may return fewer bytes than asked; a return of 0 means the file ended before
    // that size was reached.
    const qint64 size = file.size();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(bytes.data() + done, size - done);
        if (n <= 0) fail_read(path, n < 0 ? file.errorString().toStdString() : "unexpected end of file");
        done += n;
    }
    return bytes;
}

// The folder and name checks come before opening so the message names the real cause; QSaveFile
// writes a temporary file and only commit puts it under the final name.
void write_file_atomically(const std::string& path, std::string_view bytes) {
    const QFileInfo info(qpath(path));
    if (!info.absoluteDir().exists()) fail_write(path, "the folder does not exist");
    if (info.isDir()) fail_write(path, "a folder of that name exists");
    QSaveFile file(qpath(path));
    if (!file.open(QIODevice::WriteOnly)) fail_write(path, file.errorString().toStdString());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        // The error text is taken first, then the write is cancelled so nothing is committed under
        // the final name.
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        fail_write(path, reason);
    }
    if (!file.commit()) fail_write(path, file.errorString().toStdString());
}

// Example: 1000 compressed bytes give 1000 × 1032 + 64 MiB = 68,140,864 bytes. Any input above
// (max − allowance) / 1032 would overflow the product, so it saturates to the largest 64-bit value
// instead.
std::uint64_t max_decoded_size(std::uint64_t compressed) {
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - kExpansionAllowance;
    if (compressed > limit / kMaxExpansion) return std::numeric_limits<std::uint64_t>::max();
    return compressed * kMaxExpansion + kExpansionAllowance;
}

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    // A GCC/Clang builtin; for example 2^32 × 2^32 overflows and gives nothing.
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

bool pread_exactly(int fd, char* out, std::size_t bytes, std::uint64_t offset) {
    while (bytes > 0) {
        // Each call asks for at most 1 GiB; the loop advances the buffer and the offset by what
        // was actually read.
        const ssize_t n = ::pread(fd, out, std::min<std::size_t>(bytes, std::size_t(1) << 30), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 is end of file and a negative one a real error; both stop with false.
        if (n <= 0) return false;
        out += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Precondition: i < text.size(). `least` is the smallest code point that needs this many bytes, so
// an overlong form such as C0 80, which decodes to 0, is refused.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0, least = 0;
    if (lead < 0x80) {
        c = lead;
    } else if ((lead & 0xe0) == 0xc0) {
        extra = 1, c = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        extra = 2, c = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // This cannot underflow, because i < text.size() by the precondition.
    if (text.size() - i - 1 < static_cast<std::size_t>(extra)) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xc0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3f);
    }
    // Leads F5–F7 pass the prefix test but decode above 0x10FFFF and are refused here.
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
    i += 1 + extra;
    return c;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!next_utf8(text, i)) return false;
    return true;
}

// Valid characters are copied whole; after a bad byte, decoding starts again at the very next
// byte. For example "a", FF, "b" becomes a\xffb.
std::string escape_invalid_utf8(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (next_utf8(text, i)) {
            out.append(text.substr(start, i - start));
            continue;
        }
        const auto b = static_cast<unsigned char>(text[i++]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xf];
    }
    return out;
}

void require_utf8_field_name(const std::string& path, const std::string& field, const std::string& variable) {
    if (!is_valid_utf8(field))
        fail_read(path, "the name of the field '" + escape_invalid_utf8(field) + "' of the variable '" + variable +
                            "' is not valid UTF-8");
}

// Only std::invalid_argument from the check is turned into a read error; any other exception
// passes through unchanged.
void check_record(const std::string& path, const CurveData& record) {
    try {
        DataProcessing::check_curve(record);
    } catch (const std::invalid_argument& e) {
        fail_read(path, std::string("an inconsistent segmentation record: ") + e.what());
    }
}

// ---- Inflater ------------------------------------------------------------------

struct Inflater::State {
    Input input;
    std::uint64_t compressed_size = 0;
    std::uint64_t compressed_taken = 0;  // handed to zlib so far
    std::string path;
    z_stream zs{};
    // Each refill asks the Input for up to this many bytes.
    std::vector<char> in_buffer = std::vector<char>(std::size_t{1} << 16);
    // Set once the Input returns 0; after that refill is not called again.
    bool input_done = false;
    // Set on Z_STREAM_END; read then returns at once, giving short counts.
    bool ended = false;
    std::uint64_t decoded = 0;

    [[noreturn]] void fail(const char* why) { fail_read(path, why); }

    // Called only when avail_in is 0, so overwriting the buffer never drops input zlib has not yet
    // taken.
    void refill() {
        const std::size_t n = input(in_buffer.data(), in_buffer.size());
        if (n == 0) {
            input_done = true;
            return;
        }
        compressed_taken += n;
        zs.next_in = reinterpret_cast<Bytef*>(in_buffer.data());
        zs.avail_in = static_cast<uInt>(n);
    }
};

Inflater::Inflater(Input input, std::uint64_t compressed_size, Framing framing, std::string path)
    : s_(std::make_unique<State>()) {
    s_->input = std::move(input);
    s_->compressed_size = compressed_size;
    s_->path = std::move(path);
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer, and a negative value a bare
    // deflate stream.
    const int window_bits = framing == Framing::Gzip ? 16 + MAX_WBITS : framing == Framing::Raw ? -MAX_WBITS : MAX_WBITS;
    if (inflateInit2(&s_->zs, window_bits) != Z_OK)
        s_->fail("cannot start decompression");
}

Inflater::~Inflater() { inflateEnd(&s_->zs); }

std::size_t Inflater::read(char* out, std::size_t n) {
    State& st = *s_;
    std::size_t done = 0;
    // One pass decodes at most uInt-max bytes, so a large request takes several passes.
    while (done < n && !st.ended) {
        if (st.zs.avail_in == 0 && !st.input_done) st.refill();
        // zlib counts in 32-bit units: decode large requests in slices.
        const auto want = static_cast<uInt>(std::min<std::size_t>(n - done, std::numeric_limits<uInt>::max()));
        st.zs.next_out = reinterpret_cast<Bytef*>(out + done);
        st.zs.avail_out = want;
        const uInt had_in = st.zs.avail_in;
        const int rc = inflate(&st.zs, Z_NO_FLUSH);
        const std::size_t got = want - st.zs.avail_out;
        done += got;
        st.decoded += got;
        if (rc == Z_STREAM_END) {
            st.ended = true;
        } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
            // No output and no input taken means zlib cannot go on. With input still waiting the
            // data is bad; with the Input used up the stream was cut short.
            const bool stalled = got == 0 && st.zs.avail_in == had_in;
            if (stalled && st.zs.avail_in > 0) st.fail("corrupt compressed data");
            if (stalled && st.input_done) st.fail("truncated (the compressed data ends early)");
        } else if (rc == Z_DATA_ERROR && st.zs.msg && std::string_view(st.zs.msg) == "incorrect data check") {
            st.fail("corrupt compressed data (its checksum does not match)");
        } else {
            st.fail("corrupt compressed data");
        }
    }
    return done;
}

// Decodes into a 16 KiB stack buffer and throws the bytes away; a short read can only mean the
// stream ended.
bool Inflater::skip(std::uint64_t n) {
    char scratch[1 << 14];
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
        const std::size_t got = read(scratch, want);
        n -= got;
        if (got < want) return false;
    }
    return true;
}

// When the stream has not ended, the byte read here is lost, so this is meant for a point where
// nothing more is expected.
bool Inflater::at_end() {
    if (s_->ended) return true;
    char c;
    return read(&c, 1) == 0;
}

// Unread input is what zlib still holds plus what the Input has not yet supplied. Example: with
// nothing buffered and all 500 bytes taken, the bound is 64 MiB + 1024.
std::uint64_t Inflater::most_left() const {
    if (s_->ended) return 0;
    const State& st = *s_;
    const std::uint64_t unread =
        st.zs.avail_in + (st.compressed_size > st.compressed_taken ? st.compressed_size - st.compressed_taken : 0);
    // A match that did not fit the last output slice may still be pending.
    return max_decoded_size(unread) + 1024;
}

std::uint64_t Inflater::decoded() const { return s_->decoded; }

// Bytes handed to zlib minus those still waiting in its input.
std::uint64_t Inflater::consumed() const { return s_->compressed_taken - s_->zs.avail_in; }

// Each call seeks first, so other reads on the same FILE between calls do not move this region's
// position. A failed seek or a short fread just gives fewer bytes, which refill treats as the end
// of input.
Inflater::Input file_region_input(std::FILE* file, std::uint64_t offset, std::uint64_t length) {
    return [file, offset, length, pos = std::uint64_t{0}](char* buffer, std::size_t capacity) mutable -> std::size_t {
        if (pos >= length) return 0;
        if (fseeko(file, static_cast<off_t>(offset + pos), SEEK_SET) != 0) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length - pos));
        const std::size_t got = std::fread(buffer, 1, want, file);
        pos += got;
        return got;
    };
}

namespace {

[[noreturn]] void bad_field(const std::string& where, const std::string& field, const std::string& what) {
    throw std::runtime_error(where + ": field '" + field + "' " + what);
}

// A plain number becomes a 1 × 1 curve; float array elements are cast to double.
Curve curve_from_value(const Value& v, const std::string& where, const std::string& key) {
    if (v.is_number()) return Curve{{v.as_double()}};
    if (!v.is_array()) bad_field(where, "curves." + key, std::string("must be a 2-D array, got ") + v.kind_name());
    const Array& a = *v.as_array();
    if (a.dimension() != 2) bad_field(where, "curves." + key, "must be a 2-D array (frames x columns)");
    Curve c = xt::cast<double>(a);
    return c;
}

// Takes an array, a list of numbers, a single number or null, which gives an empty list. Each size
// must be finite, non-negative, whole and below 2^64: 3.5 and 1e20 are both refused.
std::vector<std::size_t> sizes_from_value(const Value& v, const std::string& where) {
    std::vector<double> numbers;
    if (v.is_array()) {
        for (float x : *v.as_array()) numbers.push_back(x);
    } else if (v.is_list()) {
        for (const auto& e : v.as_list()) {
            if (!e.is_number()) bad_field(where, "volume_size", "must hold numbers");
            numbers.push_back(e.as_double());
        }
    } else if (v.is_number()) {
        numbers.push_back(v.as_double());
    } else if (!v.is_null()) {
        bad_field(where, "volume_size", std::string("must be a list of sizes, got ") + v.kind_name());
    }
    std::vector<std::size_t> out;
    // 2^64: the first whole number a size cannot hold.
    constexpr double kBeyondSizes = 18446744073709551616.0;
    for (double d : numbers) {
        if (!std::isfinite(d) || d < 0 || d != std::floor(d) || d >= kBeyondSizes)
            bad_field(where, "volume_size", "must hold whole sizes");
        out.push_back(static_cast<std::size_t>(d));
    }
    return out;
}

}  // namespace

// A CurveData value comes back as the same shared pointer; only a map is built into a new record.
CurveDataPtr record_from_value(const Value& value, const std::string& where) {
    if (value.is_curve()) {
        if (!value.as_curve()) throw std::runtime_error(where + ": empty segmentation record");
        return value.as_curve();
    }
    if (!value.is_map()) throw std::runtime_error(where + ": not a segmentation record");
    const ValueMap& m = value.as_map();
    auto it = m.find("curves");
    if (it == m.end()) throw std::runtime_error(where + ": not a segmentation record (no 'curves')");
    if (!it->second.is_map()) bad_field(where, "curves", "must be a group of boundaries");

    auto rec = std::make_shared<CurveData>();
    for (const auto& [key, curve] : it->second.as_map()) rec->curves.insert_or_assign(key, curve_from_value(curve, where, key));
    if (auto f = m.find("volume_size"); f != m.end()) rec->volume_size = sizes_from_value(f->second, where);
    // Each optional text field is checked the same way, then stored in its own member.
    for (const char* name : {"permute", "flip"}) {
        auto f = m.find(name);
        if (f == m.end()) continue;
        if (!f->second.is_string()) bad_field(where, name, "must be text");
        (std::string(name) == "permute" ? rec->permute : rec->flip) = f->second.as_string();
    }
    // The 2-D test comes before the one-element test, so a 1 × 1 array stays an array; a
    // one-element array of any other shape becomes a number.
    if (auto f = m.find("flatten_offset"); f != m.end()) {
        if (f->second.is_number()) rec->flatten_offset = f->second.as_double();
        else if (f->second.is_array() && f->second.as_array()->dimension() == 2)
            rec->flatten_offset = xt::xtensor<double, 2>(xt::cast<double>(*f->second.as_array()));
        else if (f->second.is_array() && f->second.as_array()->size() == 1)
            rec->flatten_offset = static_cast<double>(*f->second.as_array()->begin());
        else bad_field(where, "flatten_offset", "must be a number or a 2-D array");
    }
    // Must be a whole number within int range: 2.5 and 3e9 are both refused.
    if (auto f = m.find("flatten_baseline"); f != m.end()) {
        double b = 0;
        if (f->second.is_number()) b = f->second.as_double();
        else if (f->second.is_array() && f->second.as_array()->size() == 1) b = *f->second.as_array()->begin();
        else bad_field(where, "flatten_baseline", "must be a whole number");
        if (!std::isfinite(b) || b != std::floor(b) || b < std::numeric_limits<int>::min() ||
            b > std::numeric_limits<int>::max())
            bad_field(where, "flatten_baseline", "must be a whole number");
        rec->flatten_baseline = static_cast<int>(b);
    }
    return rec;
}

}  // namespace quilmo::utils::FileIO::detail
