#pragma once
// The byte encoding of workspace values: the payload of .qlm files (layout in
// FileIO_qlm.h), also used to hand values from a reader's helper process back
// to the host. Not part of the public API.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "FileIO_common.h"
#include "quilmo/Value.h"

namespace quilmo::utils::FileIO::detail {

// Appends the encoding of `value` to `out`.
void encode_value(std::string& out, const Value& value);

// Where decoded bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `n` bytes into `out`; fewer only where the data ends.
    virtual std::size_t read(char* out, std::size_t n) = 0;
    // Upper bound of the bytes still to come: what a declared size is checked
    // against before anything is allocated for it.
    virtual std::uint64_t most_left() const = 0;
    // True when no byte is left (may consume one to tell).
    virtual bool at_end() = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* out, std::size_t n) override;
    std::uint64_t most_left() const override { return bytes_.size() - pos_; }
    bool at_end() override { return pos_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

class InflaterSource : public ByteSource {
public:
    explicit InflaterSource(Inflater& inflater) : inflater_(inflater) {}
    std::size_t read(char* out, std::size_t n) override { return inflater_.read(out, n); }
    std::uint64_t most_left() const override { return inflater_.most_left(); }
    bool at_end() override { return inflater_.at_end(); }

private:
    Inflater& inflater_;
};

// Decodes values from `source`. Every count and size is checked against what
// the source can still hold (and the item and nesting limits) before anything
// is allocated; a failure raises the read error for `path`, naming the byte
// where the content went wrong.
class ValueDecoder {
public:
    // `max_text_bytes`: the most bytes all texts (keys included) may hold together.
    // `require_utf8`: every text (keys, boundary names, text values, permute and
    // flip) must be valid UTF-8, as a file's must. `max_depth`: the deepest
    // nesting of lists and maps.
    ValueDecoder(ByteSource& source, std::string path,
                 std::uint64_t max_text_bytes = std::numeric_limits<std::uint64_t>::max(), bool require_utf8 = false,
                 int max_depth = kMaxNesting)
        : in_(source),
          path_(std::move(path)),
          max_text_bytes_(max_text_bytes),
          require_utf8_(require_utf8),
          max_depth_(max_depth) {}

    [[noreturn]] void fail(const std::string& why) const;
    // Exactly `n` bytes, or the error that the data ends early.
    void take(char* out, std::size_t n);
    template <typename T>
    T get() {
        T v;
        take(reinterpret_cast<char*>(&v), sizeof(T));
        return v;
    }
    Value value(int depth = 0);

private:
    std::size_t count(std::size_t min_bytes);
    std::size_t items(std::size_t min_bytes);
    [[noreturn]] void fail_at(std::uint64_t pos, const std::string& why) const;
    // `what` names the text in the error when it is not UTF-8 ("a map key").
    std::string text(const char* what);
    xt::xtensor<double, 2> matrix(const char* what);
    ArrayPtr array();
    CurveDataPtr record();

    ByteSource& in_;
    std::string path_;
    std::uint64_t pos_ = 0;
    std::uint64_t items_ = 0;
    std::uint64_t max_text_bytes_;
    std::uint64_t text_bytes_ = 0;
    bool require_utf8_;
    int max_depth_;
};

}  // namespace quilmo::utils::FileIO::detail
