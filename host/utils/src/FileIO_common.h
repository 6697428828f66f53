#pragma once
// Helpers shared by the file readers and writers (not part of the public API).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quilmo/CurveData.h"
#include "quilmo/Value.h"

namespace quilmo::utils::FileIO::detail {

// Throws FileNotFoundError unless `path` names an existing regular file.
void require_file(const std::string& path);
// As require_file, and refuses an empty file.
void require_nonempty_file(const std::string& path);

// The error every reader raises for a file it cannot read: "Cannot read '<path>': <reason>".
[[noreturn]] void fail_read(const std::string& path, const std::string& reason);
[[noreturn]] void fail_write(const std::string& path, const std::string& reason);

// The whole file as bytes; raises (naming the file) when it cannot be opened or read.
std::string read_all_bytes(const std::string& path);

// Writes `bytes` to a temporary file beside `path` and renames it into place,
// so a failed write never leaves a half-written file under the final name.
void write_file_atomically(const std::string& path, std::string_view bytes);

// ---- Limits every reader applies -------------------------------------------------
// A damaged or hostile file must fail fast and with bounded memory, so every size
// a file declares is checked against what the file can hold before anything is
// allocated for it.

// Deepest nesting of lists, maps, cells, structs and JSON arrays that is read.
inline constexpr int kMaxNesting = 256;
// Most bytes one compressed byte can decode to: deflate's own ceiling is 1032.
inline constexpr std::uint64_t kMaxExpansion = 1032;
// Decoded data up to this size is allowed whatever the compressed size, so that
// small, very uniform images are never refused.
inline constexpr std::uint64_t kExpansionAllowance = std::uint64_t{64} << 20;
// Most list items, map entries and struct or cell elements one file may hold:
// each costs far more memory than the few bytes it can be stored in.
inline constexpr std::uint64_t kMaxItems = std::uint64_t{1} << 20;
// Most bytes of text (keys, names and text values together) one native .qlm file
// holds: the texts of a segmentation or a volume take a few hundred bytes, so a
// file that decodes to more is not one of ours.
inline constexpr std::uint64_t kMaxTextBytes = std::uint64_t{64} << 20;
// Most elements of one array, also of an empty one (a zero axis beside huge
// ones): keeps every size and stride computed from a shape far from overflow.
inline constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 40;

// Upper bound of the bytes `compressed` bytes of compressed data decode to.
std::uint64_t max_decoded_size(std::uint64_t compressed);

// a * b, or nothing when the product does not fit in 64 bits.
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b);

// Reads exactly `bytes` bytes of the open file `fd` at `offset` (interrupted
// reads resumed); false at an early end or an error.
bool pread_exactly(int fd, char* out, std::size_t bytes, std::uint64_t offset);

// Runs `body`; an allocation that fails in it (a file that is valid but larger
// than the memory there is) becomes the reader's error instead of leaking out
// as std::bad_alloc.
template <typename F>
auto guard_memory(const std::string& path, F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        fail_read(path, "there is not enough memory to hold its contents");
    } catch (const std::length_error&) {
        fail_read(path, "there is not enough memory to hold its contents");
    }
}

// ---- Text -----------------------------------------------------------------------
// Names and texts of the data files are UTF-8 in the strict sense: no overlong
// forms, no surrogates, nothing beyond U+10FFFF.

// The character that starts at byte `i` of `text`, and `i` moved past it;
// nothing (and `i` unchanged) when the bytes there are not a valid UTF-8 character.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& i);
// True when the whole of `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);
// `text` fit for a message: each byte that is not part of a valid UTF-8
// character written as \xNN, so that a message never carries the bad bytes on.
std::string escape_invalid_utf8(std::string_view text);
// Refuses the file at `path` when the name `field` of a field of the variable
// `variable` ("rec", "rec.inner") is not valid UTF-8, naming both.
void require_utf8_field_name(const std::string& path, const std::string& field, const std::string& variable);

// Refuses (naming the file and the field) a record that the tool's record check
// (DataProcessing::check_curve) does not accept.
void check_record(const std::string& path, const CurveData& record);

// ---- Compressed streams -------------------------------------------------------

// Decodes a zlib or gzip stream piece by piece, so that a reader takes only the
// bytes its declared contents need and a stream that decodes to far more than
// that is never held in memory.
class Inflater {
public:
    // Supplies up to `capacity` compressed bytes into `buffer`; 0 at the end of the input.
    using Input = std::function<std::size_t(char* buffer, std::size_t capacity)>;
    // Raw: a bare deflate stream (RFC 1951), without header or checksum.
    enum class Framing { Zlib, Gzip, Raw };

    // `compressed_size`: the bytes `input` will supply in all (for most_left).
    Inflater(Input input, std::uint64_t compressed_size, Framing framing, std::string path);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes up to `n` bytes into `out`; fewer only where the stream ends.
    // Raises the read error for damaged or cut-short compressed data.
    std::size_t read(char* out, std::size_t n);
    // Decodes and drops `n` bytes; false when the stream ends first.
    bool skip(std::uint64_t n);
    // True when the stream has ended; decodes (and drops) at most one byte to tell.
    bool at_end();
    // Upper bound of the bytes the stream can still decode to.
    std::uint64_t most_left() const;
    // Bytes decoded so far.
    std::uint64_t decoded() const;
    // Compressed bytes the stream has taken so far: once it has ended, where
    // it ends in the input.
    std::uint64_t consumed() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// An Input over `length` bytes of an open file, starting at `offset`.
Inflater::Input file_region_input(std::FILE* file, std::uint64_t offset, std::uint64_t length);

// A segmentation record from a workspace-style value: a CurveData as is, or a
// map with the record's fields ("curves" required; "volume_size", "permute",
// "flip", "flatten_offset", "flatten_baseline" optional). `where` names the
// value in error messages. A number stands for a boundary of 1 x 1 (MATLAB
// keeps no difference between the two). Raises std::runtime_error for anything
// else; the record's consistency is left to check_record.
CurveDataPtr record_from_value(const Value& value, const std::string& where);

}  // namespace quilmo::utils::FileIO::detail
