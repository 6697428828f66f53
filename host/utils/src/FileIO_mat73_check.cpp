#include "FileIO_mat73_check.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FileIO_common.h"
#include "FileIO_mat_check.h"
#include "quilmo/Parallel.h"

namespace quilmo::utils::FileIO::detail {

namespace {

// Damage found in the object being checked; it becomes the error of the
// variable (or the field or cell of it) the object belongs to.
struct Damage {
    std::string what;
};

[[noreturn]] void damaged(const std::string& what) { throw Damage{what}; }

std::uint64_t pad8(std::uint64_t n) { return (n + 7) / 8 * 8; }

// a + b, or the largest value where the sum does not fit.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return b > ~std::uint64_t{0} - a ? ~std::uint64_t{0} : a + b; }

// Little-endian fields read in order from a range of bytes. What lies past
// the range's end is never read: a field that would reach there is damage in
// the HDF5 part the range holds ("an HDF5 <part> ...").
class Fields {
public:
    Fields(std::string_view bytes, std::string part) : bytes_(bytes), part_(std::move(part)) {}

    std::uint64_t uint(std::size_t n) {
        const std::string_view b = take(n);
        std::uint64_t v = 0;
        for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[i]);
        return v;
    }
    std::string_view take(std::uint64_t n) {
        if (n > left()) damaged("an HDF5 " + part_ + " runs past its end");
        const std::string_view v = bytes_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return v;
    }
    void skip(std::uint64_t n) { take(n); }
    // A name ending with a NUL, which must lie in the range; the name without it.
    std::string_view name() {
        const std::size_t end = bytes_.find('\0', pos_);
        if (end == std::string_view::npos) damaged("an HDF5 " + part_ + " holds a name without its end");
        const std::string_view v = bytes_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return v;
    }
    std::uint64_t left() const { return bytes_.size() - pos_; }
    std::size_t pos() const { return pos_; }

private:
    std::string_view bytes_;
    std::string part_;
    std::size_t pos_ = 0;
};

// ---- the file's own bytes ------------------------------------------------------

// The file read by HDF5 address, never past its end. Addresses count from
// where the superblock lies (after MATLAB's header), as the library counts
// them whatever base address the superblock names.
class RawFile {
public:
    explicit RawFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) fail_read(path, std::strerror(errno));
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
        static const char kSignature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
        for (std::uint64_t at = 0; at + 64 <= size_; at = at ? at * 2 : 512) {
            char sb[64];
            if (!pread_exactly(fd_, sb, sizeof sb, at) || std::memcmp(sb, kSignature, 8) != 0) continue;
            const int version = static_cast<unsigned char>(sb[8]);
            offsets_ = static_cast<unsigned char>(sb[version < 2 ? 13 : 9]);
            lengths_ = static_cast<unsigned char>(sb[version < 2 ? 14 : 10]);
            if (version < 2) {
                // How many entries the nodes of groups' B-trees and symbol
                // nodes have room for; later versions keep them elsewhere.
                symbol_leaf_k_ = static_cast<unsigned char>(sb[16]) | static_cast<unsigned char>(sb[17]) << 8;
                group_k_ = static_cast<unsigned char>(sb[18]) | static_cast<unsigned char>(sb[19]) << 8;
                chunk_k_ = version == 0 ? 32 : static_cast<unsigned char>(sb[24]) | static_cast<unsigned char>(sb[25]) << 8;
            }
            if ((offsets_ != 2 && offsets_ != 4 && offsets_ != 8) || (lengths_ != 2 && lengths_ != 4 && lengths_ != 8))
                fail_read(path, "a damaged HDF5 superblock");
            base_ = at;
            return;
        }
        fail_read(path, "not a MATLAB 7.3 file (no HDF5 superblock)");
    }
    ~RawFile() { ::close(fd_); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // `n` bytes at `addr`; `what` names them should they lie past the file's end.
    std::string read(std::uint64_t addr, std::uint64_t n, const std::string& what) const {
        std::string out;
        read_into(out, addr, n, what);
        return out;
    }
    // As read, into `out` (whose memory is used again).
    void read_into(std::string& out, std::uint64_t addr, std::uint64_t n, const std::string& what) const {
        const std::uint64_t at = base_ + addr;
        if (at < base_ || at > size_ || n > size_ - at) damaged(what + " lies past the end of the file");
        out.resize(static_cast<std::size_t>(n));
        if (!pread_exactly(fd_, out.data(), out.size(), at)) damaged(what + " cannot be read (" + std::strerror(errno) + ")");
    }
    // As read, but as much of the `n` bytes as the file holds.
    std::string read_up_to(std::uint64_t addr, std::uint64_t n, const std::string& what) const {
        const std::uint64_t at = base_ + addr;
        if (at < base_ || at >= size_) damaged(what + " lies past the end of the file");
        return read(addr, std::min(n, size_ - at), what);
    }
    int offsets() const { return offsets_; }
    int lengths() const { return lengths_; }
    // Half the entries a symbol node, or a node of a group's B-tree, holds at
    // most (0: not known here).
    unsigned symbol_leaf_k() const { return symbol_leaf_k_; }
    unsigned group_k() const { return group_k_; }
    // The same for the nodes of a dataset's B-tree of chunks.
    unsigned chunk_k() const { return chunk_k_; }
    std::uint64_t size() const { return size_; }

private:
    int fd_;
    std::uint64_t size_ = 0;
    std::uint64_t base_ = 0;
    int offsets_ = 8;
    int lengths_ = 8;
    unsigned symbol_leaf_k_ = 0;
    unsigned group_k_ = 0;
    unsigned chunk_k_ = 0;
};

// The parts of one structure in the file (the chunks of an object header, the
// nodes of an index): in a sound file no two of them share a byte. Each part
// is claimed once read, so that a walk over them reads no byte twice and
// cannot come back to where it has been, whatever addresses the parts give.
class Parts {
public:
    explicit Parts(std::string overlap) : overlap_(std::move(overlap)) {}

    // The part of `size` bytes (at least one) at `at`, which must lie in the file.
    void claim(std::uint64_t at, std::uint64_t size) {
        const std::uint64_t end = at + std::max<std::uint64_t>(size, 1);
        const auto next = spans_.upper_bound(at);
        if ((next != spans_.end() && next->first < end) || (next != spans_.begin() && std::prev(next)->second > at))
            damaged(overlap_);
        spans_.emplace(at, end);
    }

private:
    std::string overlap_;
    std::map<std::uint64_t, std::uint64_t> spans_;  // start -> end
};

// ---- object headers ------------------------------------------------------------

enum MessageType : unsigned {
    kDataspace = 0x01,
    kLinkInfo = 0x02,
    kDatatype = 0x03,
    kFillOld = 0x04,
    kFill = 0x05,
    kLink = 0x06,
    kExternalFiles = 0x07,
    kLayout = 0x08,
    kGroupInfo = 0x0a,
    kFilters = 0x0b,
    kAttribute = 0x0c,
    kComment = 0x0d,
    kModifiedOld = 0x0e,
    kSharedTable = 0x0f,
    kContinuation = 0x10,
    kSymbolTable = 0x11,
    kModified = 0x12,
    kAttributeInfo = 0x15,
    kReferenceCount = 0x16,
};

constexpr unsigned kShared = 0x02;  // the message holds where the real one is kept

struct Message {
    unsigned type = 0;
    unsigned flags = 0;
    std::string data;
};

// The messages of the object header at `addr`, in all its chunks, as the
// HDF5 library splits them (versions 1 and 2 of the header).
std::vector<Message> header_messages(const RawFile& f, std::uint64_t addr) {
    const std::string what = "an HDF5 object header";
    std::vector<Message> out;
    Parts chunks("an HDF5 object header continues back into itself");
    const int O = f.offsets(), L = f.lengths();
    const std::string first = f.read_up_to(addr, 40, what);
    const bool v2 = first.compare(0, 4, "OHDR") == 0;
    if (!v2 && (first.size() < 16 || first[0] != 1)) damaged("an HDF5 object header of an unknown version");
    unsigned header_flags = 0;
    // Splits one chunk's messages; `body` is the chunk less its prefix and checksum.
    auto split = [&](std::string_view body) {
        Fields in(body, "object header");
        const std::uint64_t head = v2 ? ((header_flags & 0x04) ? 6 : 4) : 8;
        while (in.left() >= head) {
            Message m;
            m.type = static_cast<unsigned>(in.uint(v2 ? 1 : 2));
            const std::uint64_t size = in.uint(2);
            m.flags = static_cast<unsigned>(in.uint(1));
            in.skip(head - (v2 ? 4 : 5));
            if (!v2 && size % 8 != 0) damaged("an HDF5 object header message is not aligned");
            m.data = std::string(in.take(size));
            out.push_back(std::move(m));
        }
    };
    // A chunk at `at` of `length` bytes (the first: all of the header, its
    // prefix too, with the length it gives).
    auto chunk = [&](std::uint64_t at, std::uint64_t length, bool first_chunk) {
        if (length > f.size()) damaged(what + " lies past the end of the file");
        if (!v2) {
            const std::uint64_t prefix = first_chunk ? 16 : 0;
            std::string bytes = f.read(at, prefix + length, what);
            chunks.claim(at, bytes.size());
            split(std::string_view(bytes).substr(static_cast<std::size_t>(prefix)));
            return;
        }
        if (first_chunk) {
            Fields p(first, "object header");
            p.skip(4);
            if (p.uint(1) != 2) damaged("an HDF5 object header of an unknown version");
            header_flags = static_cast<unsigned>(p.uint(1));
            if (header_flags & 0x20) p.skip(16);
            if (header_flags & 0x10) p.skip(4);
            const std::uint64_t size = p.uint(std::size_t{1} << (header_flags & 3));
            if (size > f.size()) damaged(what + " lies past the end of the file");
            const std::string bytes = f.read(at, p.pos() + size + 4, what);
            chunks.claim(at, bytes.size());
            split(std::string_view(bytes).substr(p.pos(), static_cast<std::size_t>(size)));
            return;
        }
        const std::string bytes = f.read(at, length, what);
        chunks.claim(at, bytes.size());
        if (bytes.size() < 8 || bytes.compare(0, 4, "OCHK") != 0) damaged("an HDF5 object header continues into something else");
        split(std::string_view(bytes).substr(4, bytes.size() - 8));
    };
    if (v2) {
        chunk(addr, 0, true);
    } else {
        Fields p(first, "object header");
        p.skip(8);
        chunk(addr, p.uint(4), true);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].type != kContinuation) continue;
        Fields c(out[i].data, "object header continuation");
        const std::uint64_t at = c.uint(static_cast<std::size_t>(O));
        const std::uint64_t length = c.uint(static_cast<std::size_t>(L));
        chunk(at, length, false);
    }
    return out;
}

// ---- what the messages declare -------------------------------------------------

// Walks one datatype description; the size of its elements.
std::uint64_t walk_datatype(Fields& in, int depth) {
    if (depth > 32) damaged("an HDF5 datatype is nested too deep");
    const unsigned head = static_cast<unsigned>(in.uint(1));
    const unsigned cls = head & 0x0f, version = head >> 4;
    const std::uint64_t bits = in.uint(3);
    const std::uint64_t size = in.uint(4);
    switch (cls) {
        case 0:  // fixed-point
        case 4:  // bit field
            in.skip(4);
            break;
        case 1:  // floating-point
            in.skip(12);
            break;
        case 2:  // time
            in.skip(2);
            break;
        case 3:  // string
        case 7:  // reference
            break;
        case 5:  // opaque: a tag of the length the bit field gives
            in.skip(bits & 0xff);
            break;
        case 6: {  // compound
            const std::uint64_t members = bits & 0xffff;
            int offset_bytes = 1;
            for (std::uint64_t s = size; s >= 256; s >>= 8) ++offset_bytes;
            for (std::uint64_t i = 0; i < members; ++i) {
                const std::size_t name = in.name().size() + 1;
                if (version < 3) {
                    in.skip(pad8(name) - name);
                    in.skip(4);
                    if (version == 1) in.skip(28);
                } else {
                    in.skip(static_cast<std::uint64_t>(std::min(offset_bytes, 4)));
                }
                walk_datatype(in, depth + 1);
            }
            break;
        }
        case 8: {  // enumeration: the base type, the names, the values
            const std::uint64_t base = walk_datatype(in, depth + 1);
            const std::uint64_t members = bits & 0xffff;
            for (std::uint64_t i = 0; i < members; ++i) {
                const std::size_t name = in.name().size() + 1;
                if (version < 3) in.skip(pad8(name) - name);
            }
            in.skip(checked_mul(members, base).value_or(~std::uint64_t{0}));
            break;
        }
        case 9:  // variable-length
            walk_datatype(in, depth + 1);
            break;
        case 10: {  // array
            const std::uint64_t dims = in.uint(1);
            if (version < 3) in.skip(3);
            in.skip(4 * dims);
            if (version < 3) in.skip(4 * dims);
            walk_datatype(in, depth + 1);
            break;
        }
        default:
            damaged("an HDF5 datatype of an unknown class");
    }
    return size;
}

// Walks one dataspace description; the number of its elements (saturating).
std::uint64_t walk_dataspace(Fields& in, int L) {
    const unsigned version = static_cast<unsigned>(in.uint(1));
    const unsigned rank = static_cast<unsigned>(in.uint(1));
    const unsigned flags = static_cast<unsigned>(in.uint(1));
    unsigned kind = rank == 0 ? 0 : 1;  // scalar, simple, null
    if (version == 1) in.skip(5);
    else if (version == 2) kind = static_cast<unsigned>(in.uint(1));
    else damaged("an HDF5 dataspace of an unknown version");
    if (rank > 32) damaged("an HDF5 dataspace of more than 32 dimensions");
    std::uint64_t n = 1;
    for (unsigned i = 0; i < rank; ++i) n = checked_mul(n, in.uint(static_cast<std::size_t>(L))).value_or(~std::uint64_t{0});
    if (flags & 1) in.skip(std::uint64_t{rank} * static_cast<std::uint64_t>(L));
    if (kind == 2) return 0;
    return kind == 0 ? 1 : n;
}

// An attribute as its message stores it.
struct RawAttribute {
    std::string name;
    std::string data;  // its elements as stored (empty when its type or space is kept elsewhere)
};

RawAttribute check_attribute(const Message& m, int L) {
    Fields in(m.data, "attribute message");
    const unsigned version = static_cast<unsigned>(in.uint(1));
    if (version < 1 || version > 3) damaged("an HDF5 attribute message of an unknown version");
    const unsigned flags = static_cast<unsigned>(in.uint(1));
    const std::uint64_t name_size = in.uint(2), type_size = in.uint(2), space_size = in.uint(2);
    if (version == 3) in.skip(1);
    auto part = [&](std::uint64_t n) { return in.take(version == 1 ? pad8(n) : n).substr(0, static_cast<std::size_t>(n)); };
    Fields name(part(name_size), "attribute name");
    RawAttribute a{std::string(name.name()), {}};
    const std::string_view type_part = part(type_size), space_part = part(space_size);
    const bool type_here = version == 1 || !(flags & 1), space_here = version == 1 || !(flags & 2);
    std::uint64_t element = 0, count = 0;
    if (type_here) {
        Fields t(type_part, "attribute datatype");
        element = walk_datatype(t, 0);
    }
    if (space_here) {
        Fields s(space_part, "attribute dataspace");
        count = walk_dataspace(s, L);
    }
    if (type_here && space_here) {
        const auto bytes = checked_mul(count, element);
        if (!bytes || *bytes > in.left())
            damaged("its attribute '" + a.name + "' runs past the end of its HDF5 message");
        a.data = std::string(in.take(*bytes));
    }
    return a;
}

void check_layout(const Message& m, int O, int L) {
    Fields in(m.data, "data layout message");
    const unsigned version = static_cast<unsigned>(in.uint(1));
    if (version < 3) {
        const std::uint64_t dims = in.uint(1);
        const unsigned cls = static_cast<unsigned>(in.uint(1));
        in.skip(5);
        if (cls != 0) in.skip(static_cast<std::uint64_t>(O));
        in.skip(4 * dims);
        if (cls == 0) in.skip(in.uint(4));
        return;
    }
    const unsigned cls = static_cast<unsigned>(in.uint(1));
    switch (cls) {
        case 0:  // compact: the data itself
            in.skip(in.uint(2));
            break;
        case 1:  // contiguous
            in.skip(static_cast<std::uint64_t>(O + L));
            break;
        case 2:
            if (version == 3) {
                const std::uint64_t dims = in.uint(1);
                in.skip(static_cast<std::uint64_t>(O) + 4 * dims);
            } else {
                const unsigned flags = static_cast<unsigned>(in.uint(1));
                const std::uint64_t dims = in.uint(1);
                in.skip(dims * in.uint(1));
                switch (in.uint(1)) {
                    case 1: if (flags & 2) in.skip(static_cast<std::uint64_t>(L) + 4); break;
                    case 2: break;
                    case 3: in.skip(1); break;
                    case 4: in.skip(5); break;
                    case 5: in.skip(6); break;
                    default: damaged("an HDF5 chunk index of an unknown type");
                }
                in.skip(static_cast<std::uint64_t>(O));
            }
            break;
        case 3:  // virtual
            in.skip(static_cast<std::uint64_t>(O) + 4);
            break;
        default:
            damaged("an HDF5 data layout of an unknown class");
    }
}

void check_filters(const Message& m) {
    Fields in(m.data, "filter pipeline message");
    const unsigned version = static_cast<unsigned>(in.uint(1));
    const std::uint64_t count = in.uint(1);
    if (version == 1) in.skip(6);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t id = in.uint(2);
        const std::uint64_t name_length = version == 1 || id >= 256 ? in.uint(2) : 0;
        in.skip(2);  // flags
        const std::uint64_t values = in.uint(2);
        if (name_length) Fields(in.take(name_length), "filter name").name();
        in.skip(4 * values);
        if (version == 1 && values % 2) in.skip(4);
    }
}

void check_link(const Message& m, int O) {
    Fields in(m.data, "link message");
    in.skip(1);
    const unsigned flags = static_cast<unsigned>(in.uint(1));
    const unsigned type = (flags & 0x08) ? static_cast<unsigned>(in.uint(1)) : 0;
    if (flags & 0x04) in.skip(8);
    if (flags & 0x10) in.skip(1);
    in.skip(in.uint(std::size_t{1} << (flags & 3)));
    if (type == 0) in.skip(static_cast<std::uint64_t>(O));
    else in.skip(in.uint(2));
}

// Every message of a header whose contents the library copies by a size it
// reads from them; the attributes stored in the header.
std::vector<RawAttribute> check_messages(const std::vector<Message>& messages, int O, int L) {
    std::vector<RawAttribute> attributes;
    for (const Message& m : messages) {
        if (m.flags & kShared) {
            // Where the message is kept: a version, a type and an address (or a heap id).
            if (m.data.size() < 2 + static_cast<std::size_t>(std::max(O, 8)))
                damaged("an HDF5 shared message is cut short");
            continue;
        }
        switch (m.type) {
            case kDataspace: {
                Fields in(m.data, "dataspace message");
                walk_dataspace(in, L);
                break;
            }
            case kDatatype: {
                Fields in(m.data, "datatype message");
                walk_datatype(in, 0);
                break;
            }
            case kFillOld: {
                Fields in(m.data, "fill value message");
                in.skip(in.uint(4));
                break;
            }
            case kFill: {
                Fields in(m.data, "fill value message");
                const unsigned version = static_cast<unsigned>(in.uint(1));
                if (version < 3) {
                    in.skip(2);
                    if (in.uint(1)) in.skip(in.uint(4));
                } else if (in.uint(1) & 0x20) {
                    in.skip(in.uint(4));
                }
                break;
            }
            case kLink: check_link(m, O); break;
            case kLayout: check_layout(m, O, L); break;
            case kFilters: check_filters(m); break;
            case kAttribute: attributes.push_back(check_attribute(m, L)); break;
            case kComment: Fields(m.data, "comment message").name(); break;
            case kSymbolTable: Fields(m.data, "symbol table message").skip(2 * static_cast<std::uint64_t>(O)); break;
            case kContinuation: Fields(m.data, "continuation message").skip(static_cast<std::uint64_t>(O + L)); break;
            case kLinkInfo: {
                Fields in(m.data, "link info message");
                in.skip(1);
                const unsigned flags = static_cast<unsigned>(in.uint(1));
                in.skip((flags & 1 ? 8 : 0) + (flags & 2 ? 3 : 2) * static_cast<std::uint64_t>(O));
                break;
            }
            case kGroupInfo: {
                Fields in(m.data, "group info message");
                in.skip(1);
                const unsigned flags = static_cast<unsigned>(in.uint(1));
                in.skip((flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0));
                break;
            }
            case kAttributeInfo: {
                Fields in(m.data, "attribute info message");
                in.skip(1);
                const unsigned flags = static_cast<unsigned>(in.uint(1));
                in.skip((flags & 1 ? 2 : 0) + (flags & 2 ? 3 : 2) * static_cast<std::uint64_t>(O));
                break;
            }
            case kExternalFiles: {
                Fields in(m.data, "external files message");
                in.skip(4);
                in.skip(2);
                const std::uint64_t used = in.uint(2);
                in.skip(static_cast<std::uint64_t>(O) + used * 3 * static_cast<std::uint64_t>(L));
                break;
            }
            case kModified: Fields(m.data, "modification time message").skip(8); break;
            case kModifiedOld: Fields(m.data, "modification time message").skip(14); break;
            case kReferenceCount: Fields(m.data, "reference count message").skip(5); break;
            case kSharedTable: Fields(m.data, "shared message table").skip(2 + static_cast<std::uint64_t>(O)); break;
            default: break;
        }
    }
    return attributes;
}

// ---- heaps ---------------------------------------------------------------------

// A global heap collection: the size of each of its objects, by index (each
// lies whole in the collection).
using GlobalHeap = std::map<std::uint64_t, std::uint64_t>;

GlobalHeap read_global_heap(const RawFile& f, std::uint64_t addr) {
    const int L = f.lengths();
    const std::string what = "an HDF5 global heap";
    const std::string start = f.read(addr, 8 + static_cast<std::uint64_t>(L), what);
    Fields head(start, "global heap");
    if (head.take(4) != "GCOL") damaged("an HDF5 global heap is not where its reference points");
    head.skip(4);
    const std::uint64_t size = head.uint(static_cast<std::size_t>(L));
    const std::string bytes = f.read(addr, size, what);
    GlobalHeap heap;
    // The objects as the library finds them: each header (the collection's
    // too) padded to 8 bytes, then its data padded to 8 bytes; index 0 is
    // free space, its size counting its header; a rest too small for a header
    // is free space. The library takes each step as the sizes give it, so a
    // step that does not lead on within the collection (a size of free space
    // of 0, a size past the end that wraps around to an earlier object) makes
    // it walk the same objects for ever or read past the collection.
    const std::uint64_t header = pad8(8 + static_cast<std::uint64_t>(L));
    std::uint64_t at = header;
    while (at + header <= bytes.size()) {
        Fields o(std::string_view(bytes).substr(static_cast<std::size_t>(at)), "global heap");
        const std::uint64_t index = o.uint(2);
        o.skip(6);
        const std::uint64_t object_size = o.uint(static_cast<std::size_t>(L));
        const std::uint64_t left = bytes.size() - at;
        if (index == 0) {
            if (object_size == 0) damaged("an HDF5 global heap holds free space of no size");
            if (object_size > left) damaged("an HDF5 global heap holds free space that runs past its end");
            at += object_size;
            continue;
        }
        if (object_size > left - header) damaged("an HDF5 global heap holds an object that runs past its end");
        heap[index] = object_size;
        at += std::min(left, header + pad8(object_size));
    }
    return heap;
}

// ---- the walk ------------------------------------------------------------------

template <herr_t (*Close)(hid_t)>
class Handle {
public:
    explicit Handle(hid_t id = -1) : id_(id) {}
    ~Handle() {
        if (id_ >= 0) Close(id_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }
    explicit operator bool() const { return id_ >= 0; }

private:
    hid_t id_;
};
using File = Handle<H5Fclose>;
using Object = Handle<H5Oclose>;
using Attribute = Handle<H5Aclose>;
using Type = Handle<H5Tclose>;
using Space = Handle<H5Sclose>;
using Plist = Handle<H5Pclose>;

// Where the object a link of `loc` leads to lies. A hard link says so
// itself, so that the object's header is checked before the library loads it.
std::optional<haddr_t> address_of(hid_t loc, const char* name) {
#if H5_VERSION_GE(1, 12, 0)
    H5L_info2_t link;
    haddr_t addr = HADDR_UNDEF;
    if (H5Lget_info2(loc, name, &link, H5P_DEFAULT) < 0) return std::nullopt;
    if (link.type == H5L_TYPE_HARD) {
        if (H5VLnative_token_to_addr(loc, link.u.token, &addr) < 0) return std::nullopt;
        return addr;
    }
    H5O_info2_t info;
    if (H5Oget_info_by_name3(loc, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
        H5VLnative_token_to_addr(loc, info.token, &addr) < 0)
        return std::nullopt;
    return addr;
#else
    H5L_info_t link;
    if (H5Lget_info(loc, name, &link, H5P_DEFAULT) < 0) return std::nullopt;
    if (link.type == H5L_TYPE_HARD) return link.u.address;
    H5O_info_t info;
    if (H5Oget_info_by_name2(loc, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return std::nullopt;
    return info.addr;
#endif
}

// Where the root group's object lies.
std::optional<haddr_t> root_address(hid_t file) {
#if H5_VERSION_GE(1, 12, 0)
    H5O_info2_t info;
    haddr_t addr = HADDR_UNDEF;
    if (H5Oget_info3(file, &info, H5O_INFO_BASIC) < 0 || H5VLnative_token_to_addr(file, info.token, &addr) < 0)
        return std::nullopt;
    return addr;
#else
    H5O_info_t info;
    if (H5Oget_info2(file, &info, H5O_INFO_BASIC) < 0) return std::nullopt;
    return info.addr;
#endif
}

hid_t open_at(hid_t file, haddr_t addr) {
#if H5_VERSION_GE(1, 12, 0)
    H5O_token_t token;
    if (H5VLnative_addr_to_token(file, addr, &token) < 0) return -1;
    return H5Oopen_by_token(file, token);
#else
    return H5Oopen_by_addr(file, addr);
#endif
}

// The names of a group's links in name order (the order MATLAB's own reader
// lists a file's variables in), each with its kind of link.
std::vector<std::pair<std::string, H5L_type_t>> link_names(hid_t group) {
    std::vector<std::pair<std::string, H5L_type_t>> names;
    auto collect = [](hid_t, const char* name, const H5L_info_t* info, void* out) -> herr_t {
        static_cast<std::vector<std::pair<std::string, H5L_type_t>>*>(out)->emplace_back(name, info->type);
        return 0;
    };
    hsize_t index = 0;
    if (H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &index, collect, &names) < 0)
        damaged("its HDF5 group cannot be listed");
    return names;
}

const char* const kHiddenGroups[] = {"#refs#", "#subsystem#"};

bool known_class(const std::string& cls) { return readable_mat73_class(cls) || cls == "function_handle"; }

// MATLAB's attributes read as numbers; matio reads each into one int.
const char* const kNumberAttributes[] = {"MATLAB_int_decode", "MATLAB_empty", "MATLAB_global", "MATLAB_sparse"};

// ---- what a class is stored as ---------------------------------------------------
// The HDF5 library converts stored elements to the type matio asks for as the
// stored datatype describes them, whatever that is: a datatype whose size,
// precision, bit offset or floating-point fields are damaged converts to other
// numbers (or reads bits past the element) without an error. So a variable's
// datatype must be exactly that of its MATLAB class, but for the byte order,
// which the library converts.

// The elements MATLAB stores a class as: the HDF5 class, the size and, for
// integers, the sign.
struct Elements {
    H5T_class_t cls;
    std::size_t size;
    H5T_sign_t sign = H5T_SGN_ERROR;
};

std::string bytes_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// What is wrong with `type` as elements of the HDF5 class and size of
// `expected`, all of whose bits hold the value; "" when nothing is.
std::string element_problem(hid_t type, const Elements& expected) {
    const H5T_class_t cls = H5Tget_class(type);
    if (cls != expected.cls)
        return expected.cls == H5T_FLOAT     ? "it is not of floating-point numbers"
               : expected.cls == H5T_INTEGER ? "it is not of whole numbers"
                                             : "it is not of references";
    const std::size_t size = H5Tget_size(type);
    if (size != expected.size) return "elements of " + bytes_text(size) + ", not " + std::to_string(expected.size);
    if (cls == H5T_REFERENCE) return H5Tequal(type, H5T_STD_REF_OBJ) > 0 ? "" : "references not to objects";
    const H5T_order_t order = H5Tget_order(type);
    if (order != H5T_ORDER_LE && order != H5T_ORDER_BE) return "a byte order other than little- or big-endian";
    const std::size_t precision = H5Tget_precision(type);
    const int offset = H5Tget_offset(type);
    if (precision != 8 * size || offset != 0)
        return std::to_string(precision) + " bits of value from bit " + std::to_string(offset) + " of " +
               std::to_string(8 * size);
    if (cls == H5T_INTEGER && expected.sign != H5T_SGN_ERROR && H5Tget_sign(type) != expected.sign)
        return expected.sign == H5T_SGN_2 ? "unsigned elements" : "signed elements";
    if (cls == H5T_FLOAT) {
        // IEEE 754 binary64 or binary32: sign, exponent and mantissa where
        // they lie there, the exponent's bias, the mantissa's leading 1 implied.
        const bool wide = size == 8;
        std::size_t spos = 0, epos = 0, esize = 0, mpos = 0, msize = 0;
        H5Tget_fields(type, &spos, &epos, &esize, &mpos, &msize);
        if (spos != (wide ? 63 : 31) || epos != (wide ? 52 : 23) || esize != (wide ? 11 : 8) || mpos != 0 ||
            msize != (wide ? 52 : 23) || H5Tget_ebias(type) != (wide ? 1023u : 127u) || H5Tget_norm(type) != H5T_NORM_IMPLIED)
            return "floating-point numbers not laid out as IEEE numbers of " + bytes_text(size);
    }
    return "";
}

// A whole number as MATLAB's own attributes and the stored dimensions of an
// empty variable hold one: an integer of 1, 2, 4 or 8 bytes, either sign.
std::string whole_number_problem(hid_t type) {
    if (H5Tget_class(type) != H5T_INTEGER) return "it is not of whole numbers";
    const std::size_t size = H5Tget_size(type);
    if (size != 1 && size != 2 && size != 4 && size != 8) return "elements of " + bytes_text(size);
    return element_problem(type, {H5T_INTEGER, size});
}

// The elements matio reads a variable of the MATLAB class `cls` as, when it
// reads them itself (not for structs and classes it does not read);
// `int_decode` is MATLAB_int_decode (0 when there is none), which says how
// characters and logical values are stored.
std::optional<Elements> elements_of(const std::string& cls, long long int_decode) {
    static const std::pair<const char*, Elements> kNumbers[] = {
        {"double", {H5T_FLOAT, 8}},          {"single", {H5T_FLOAT, 4}},
        {"int8", {H5T_INTEGER, 1, H5T_SGN_2}}, {"uint8", {H5T_INTEGER, 1, H5T_SGN_NONE}},
        {"int16", {H5T_INTEGER, 2, H5T_SGN_2}}, {"uint16", {H5T_INTEGER, 2, H5T_SGN_NONE}},
        {"int32", {H5T_INTEGER, 4, H5T_SGN_2}}, {"uint32", {H5T_INTEGER, 4, H5T_SGN_NONE}},
        {"int64", {H5T_INTEGER, 8, H5T_SGN_2}}, {"uint64", {H5T_INTEGER, 8, H5T_SGN_NONE}},
    };
    for (const auto& [name, elements] : kNumbers)
        if (cls == name) return elements;
    const bool coded = int_decode == 1 || int_decode == 2 || int_decode == 4;
    // Characters are MATLAB's 16-bit units unless said otherwise.
    if (cls == "char") return Elements{H5T_INTEGER, coded ? static_cast<std::size_t>(int_decode) : 2, H5T_SGN_NONE};
    if (cls == "logical") return Elements{H5T_INTEGER, static_cast<std::size_t>(int_decode), H5T_SGN_NONE};
    if (cls == "cell") return Elements{H5T_REFERENCE, sizeof(hobj_ref_t)};
    return std::nullopt;
}

class Checker {
public:
    explicit Checker(const std::string& path) : path_(path), raw_(path) {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        file_ = std::make_unique<File>(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
        if (!*file_) fail_read(path, "a damaged HDF5 file (the HDF5 library cannot open it)");
    }

    std::vector<Mat73Variable> variables() {
        std::vector<std::pair<std::string, H5L_type_t>> links;
        try {
            const std::optional<haddr_t> root = root_address(file_->get());
            if (!root) damaged("its HDF5 root group cannot be found");
            const std::vector<Message> messages = header_messages(raw_, *root);
            check_messages(messages, raw_.offsets(), raw_.lengths());
            check_symbol_table(messages);
            links = link_names(file_->get());
        } catch (const Damage& d) {
            fail_read(path_, "cannot list its variables (" + d.what + ")");
        }
        std::vector<Mat73Variable> out;
        for (const auto& [name, link] : links) {
            if (std::find(std::begin(kHiddenGroups), std::end(kHiddenGroups), name) != std::end(kHiddenGroups)) continue;
            out.push_back(check_variable(name, link));
        }
        return out;
    }

    // The bytes of data the datasets walked so far hold, each counted once.
    std::uint64_t data_bytes() const { return data_bytes_; }

private:
    // What the walk of an object (at the path `where`) found: whether it is
    // a field of a struct array (a dataset of references without a class of
    // its own), what it adds to the file's counts with all it holds, and the
    // first function handle or object it is or holds: its path and class
    // (both "" when there is none).
    struct Walked {
        std::string where;
        std::string mclass;  // its MATLAB class, empty when it names none
        int levels = 0;      // how many levels it nests below itself
        bool array_field = false;
        std::uint64_t items = 0;
        std::uint64_t text = 0;
        std::string unreadable;
        std::string unreadable_class;

        // Takes on the first function handle or object `inner` found.
        void add(const Walked& inner) {
            if (!unreadable_class.empty() || inner.unreadable_class.empty()) return;
            unreadable = inner.unreadable;
            unreadable_class = inner.unreadable_class;
        }
    };

    // Checks the variable `name` of the root group.
    Mat73Variable check_variable(const std::string& name, H5L_type_t link) {
        Mat73Variable v{name, {}, {}, {}};
        const Walked walked = check_link(file_->get(), name, link, name, 0, &v.matlab_class);
        v.unreadable = walked.unreadable;
        v.unreadable_class = walked.unreadable_class;
        return v;
    }

    // The object a link of `group` leads to, checked as `where`. MATLAB links
    // every variable, field and hidden group to its object itself; a link by
    // a path or to another file would read something else, maybe from a file
    // the user never chose.
    Walked check_link(hid_t group, const std::string& name, H5L_type_t link, const std::string& where, int depth,
                      std::string* cls) {
        if (link == H5L_TYPE_EXTERNAL) fail_read(path_, "the variable '" + where + "' links to another file, which is not read");
        if (link != H5L_TYPE_HARD)
            fail_read(path_, "the variable '" + where + "' is a link to an object by its path, which is not read");
        std::optional<haddr_t> addr;
        try {
            addr = address_of(group, name.c_str());
            if (!addr) damaged("its HDF5 object cannot be found");
        } catch (const Damage& d) {
            fail_read(path_, "the variable '" + where + "' is damaged (" + d.what + ")");
        }
        return check_object(*addr, where, depth, cls);
    }

    // The top-level variable of the path `where`: a path hundreds of levels
    // long tells a user nothing where the variable's name does.
    static std::string variable_of(const std::string& where) { return where.substr(0, where.find_first_of("{.(")); }

    void too_deep(int depth, const std::string& where) const {
        if (depth > kMaxNesting)
            fail_read(path_, "the variable '" + variable_of(where) + "' is damaged (nested more than " +
                                 std::to_string(kMaxNesting) + " levels deep)");
    }

    // The object at `addr`, and all it holds or refers to. A variable (one
    // that `cls` asks the class of) must name its MATLAB class. A function
    // handle or an object is not read, and so not walked into.
    Walked check_object(haddr_t addr, const std::string& where, int depth, std::string* cls) {
        too_deep(depth, where);
        try {
            if (on_path_.count(addr)) damaged("its cells or fields contain themselves");
            // An object met again (as another variable, cell or field) is
            // walked once: its chunks count once against what the file holds.
            // It is read again wherever it is referred to, so its cells,
            // fields and text count each time.
            if (const auto seen = checked_.find(addr); seen != checked_.end()) {
                // Met deeper down than before, it may reach too deep now.
                too_deep(depth + seen->second.levels, where);
                deepest_ = std::max(deepest_, depth + seen->second.levels);
                if (cls && seen->second.mclass.empty()) damaged("it has no MATLAB class");
                if (cls) *cls = seen->second.mclass;
                bounds_.add_items(seen->second.items, variable_of(where));
                bounds_.add_text(seen->second.text, variable_of(where));
                Walked again = seen->second;
                // What it holds, at the path it is reached by now.
                const std::string& before = again.where;
                if (!again.unreadable_class.empty())
                    again.unreadable = again.unreadable.compare(0, before.size(), before) == 0
                                           ? where + again.unreadable.substr(before.size())
                                           : where;
                again.where = where;
                return again;
            }
            const std::uint64_t items_before = bounds_.items(), text_before = bounds_.text();
            const int deepest_before = deepest_;
            deepest_ = depth;
            const std::vector<Message> messages = header_messages(raw_, addr);
            const std::vector<RawAttribute> raw_attributes = check_messages(messages, raw_.offsets(), raw_.lengths());
            Object object(open_at(file_->get(), addr));
            if (!object) damaged("its HDF5 object cannot be opened");
            const std::string found = check_attributes(object.get(), raw_attributes);
            if (cls) {
                if (found.empty()) damaged("it has no MATLAB class");
                *cls = found;
            }
            Walked walked;
            if (!found.empty() && !readable_mat73_class(found)) {
                walked.unreadable = where;
                walked.unreadable_class = found;
            } else {
                on_path_.insert(addr);
                const H5I_type_t type = H5Iget_type(object.get());
                if (type == H5I_GROUP) {
                    check_symbol_table(messages);
                    walked = check_group(object.get(), where, depth, found);
                } else if (type == H5I_DATASET) {
                    walked = check_dataset(object.get(), messages, where, depth, found);
                }
                on_path_.erase(addr);
            }
            walked.where = where;
            walked.mclass = found;
            walked.items = bounds_.items() - items_before;
            walked.text = bounds_.text() - text_before;
            walked.levels = deepest_ - depth;
            deepest_ = std::max(deepest_before, deepest_);
            checked_[addr] = walked;
            return walked;
        } catch (const Damage& d) {
            fail_read(path_, "the variable '" + where + "' is damaged (" + d.what + ")");
        }
    }

    // A group: a struct (its fields the group's members), or what MATLAB
    // keeps in groups of its own (a sparse array's parts).
    Walked check_group(hid_t group, const std::string& where, int depth, const std::string& cls) {
        const std::vector<std::pair<std::string, H5L_type_t>> links = link_names(group);
        const bool is_struct = cls == "struct";
        if (is_struct) check_struct_fields(group, links);
        Walked walked;
        for (std::size_t i = 0; i < links.size(); ++i) {
            const auto& [name, link] = links[i];
            const Walked member = check_link(group, name, link, where + "." + name, depth + 1, nullptr);
            // A struct's elements are counted as its fields' datasets of
            // references are walked when it is an array; else here, once the
            // first member has told which it is.
            if (is_struct && i == 0 && !member.array_field) bounds_.add_items(links.size(), variable_of(where));
            walked.add(member);
        }
        if (is_struct && links.empty()) bounds_.add_items(1, variable_of(where));  // a 1 x 1 struct without fields
        return walked;
    }

    // A struct's fields are its group's members, all of them: matio reads
    // only those its attribute 'MATLAB_fields' lists (without it, only the
    // first member), and gives nothing for a listed field that is not there.
    void check_struct_fields(hid_t group, const std::vector<std::pair<std::string, H5L_type_t>>& links) {
        std::set<std::string> members;
        for (const auto& link : links) members.insert(link.first);
        if (H5Aexists(group, "MATLAB_fields") <= 0) {
            if (!members.empty()) damaged("its fields are not listed (it has no attribute 'MATLAB_fields')");
            return;
        }
        std::set<std::string> listed;
        for (const std::string& name : field_names(group)) {
            if (!listed.insert(name).second) damaged("its field '" + escape_invalid_utf8(name) + "' is listed twice");
            if (!members.count(name)) damaged("its field '" + escape_invalid_utf8(name) + "' is listed but not stored");
        }
        for (const std::string& name : members)
            if (!listed.count(name)) damaged("its member '" + escape_invalid_utf8(name) + "' is not among its listed fields");
    }

    // The names 'MATLAB_fields' lists (its form checked by check_field_names).
    std::vector<std::string> field_names(hid_t object) const {
        Attribute a(H5Aopen(object, "MATLAB_fields", H5P_DEFAULT));
        Space s(a ? H5Aget_space(a.get()) : -1);
        const hssize_t count = s ? H5Sget_simple_extent_npoints(s.get()) : -1;
        // Each name takes at least its length, heap address and index in the file.
        if (count < 0 || static_cast<std::uint64_t>(count) > raw_.size() / 16)
            damaged("its attribute 'MATLAB_fields' is not a list of names");
        Type text(H5Aget_type(a.get()));
        std::vector<hvl_t> names(static_cast<std::size_t>(count));
        if (H5Aread(a.get(), text.get(), names.data()) < 0) damaged("its field names cannot be read");
        std::vector<std::string> out;
        for (const hvl_t& name : names) out.emplace_back(static_cast<const char*>(name.p), name.p ? name.len : 0);
        H5Dvlen_reclaim(text.get(), s.get(), H5P_DEFAULT, names.data());
        return out;
    }

    // MATLAB's attributes of the object: each of the shape matio reads it
    // into, and field names that lie in their heap. The MATLAB class, or "".
    std::string check_attributes(hid_t object, const std::vector<RawAttribute>& raw) {
        std::string cls;
        if (H5Aexists(object, "MATLAB_class") > 0) {
            Attribute a(H5Aopen(object, "MATLAB_class", H5P_DEFAULT));
            Type t(H5Aget_type(a.get()));
            Space s(H5Aget_space(a.get()));
            const std::size_t size = t ? H5Tget_size(t.get()) : 0;
            if (!a || !t || !s || H5Tget_class(t.get()) != H5T_STRING || H5Tis_variable_str(t.get()) != 0 ||
                H5Sget_simple_extent_npoints(s.get()) != 1 || size == 0 || size > 1024)
                damaged("its MATLAB class is not one text");
            Type text(H5Tcopy(H5T_C_S1));
            H5Tset_size(text.get(), size);
            std::string value(size, '\0');
            if (H5Aread(a.get(), text.get(), value.data()) < 0) damaged("its MATLAB class cannot be read");
            cls = value.substr(0, value.find('\0'));
            for (unsigned char c : cls)
                if (c < 0x20 || c > 0x7e) damaged("its MATLAB class is not a name");
        }
        for (const char* name : kNumberAttributes) {
            if (H5Aexists(object, name) <= 0) continue;
            Attribute a(H5Aopen(object, name, H5P_DEFAULT));
            Type t(a ? H5Aget_type(a.get()) : -1);
            Space s(a ? H5Aget_space(a.get()) : -1);
            if (!t || !s || H5Tget_class(t.get()) != H5T_INTEGER || H5Sget_simple_extent_npoints(s.get()) != 1)
                damaged(std::string("its attribute '") + name + "' is not one whole number");
            // Checked before it is read: the library would convert a damaged
            // one from bits around it, a value that changes from run to run.
            if (const std::string problem = whole_number_problem(t.get()); !problem.empty())
                damaged(std::string("its attribute '") + name + "' is not one whole number (" + problem + ")");
        }
        if (cls == "logical" && H5Aexists(object, "MATLAB_int_decode") <= 0)
            damaged("its logical values do not say how they are stored");
        // matio reads a class it does not know as numbers when it says how
        // characters are stored; only text and logical values do.
        if (!cls.empty() && !known_class(cls) && H5Aexists(object, "MATLAB_int_decode") > 0)
            damaged("its MATLAB class '" + cls + "' is unknown");
        if (H5Aexists(object, "MATLAB_fields") > 0) check_field_names(object, raw);
        return cls;
    }

    // The field names of a struct: a list of texts of variable length, each
    // held in a global heap, where it must lie whole and be as long as said.
    void check_field_names(hid_t object, const std::vector<RawAttribute>& raw) {
        const std::string what = "its attribute 'MATLAB_fields' is not a list of names";
        Attribute a(H5Aopen(object, "MATLAB_fields", H5P_DEFAULT));
        Type t(a ? H5Aget_type(a.get()) : -1);
        Space s(a ? H5Aget_space(a.get()) : -1);
        if (!t || !s || H5Tget_class(t.get()) != H5T_VLEN || H5Sget_simple_extent_ndims(s.get()) != 1) damaged(what);
        Type base(H5Tget_super(t.get()));
        const std::size_t unit = base ? H5Tget_size(base.get()) : 0;
        if (unit != 1) damaged(what);
        const auto stored = std::find_if(raw.begin(), raw.end(), [](const RawAttribute& r) { return r.name == "MATLAB_fields"; });
        if (stored == raw.end()) return;  // kept in the object's attribute heap: the library reads it there
        const std::uint64_t element = 4 + static_cast<std::uint64_t>(raw_.offsets()) + 4;
        const hssize_t count = H5Sget_simple_extent_npoints(s.get());
        if (count < 0 || stored->data.size() != static_cast<std::uint64_t>(count) * element) damaged(what);
        for (hssize_t i = 0; i < count; ++i) {
            Fields e(std::string_view(stored->data).substr(static_cast<std::size_t>(i) * element), "field name");
            const std::uint64_t length = e.uint(4);
            const std::uint64_t heap_addr = e.uint(static_cast<std::size_t>(raw_.offsets()));
            const std::uint64_t index = e.uint(4);
            if (length == 0 || heap_addr == 0) continue;
            auto it = heaps_.find(heap_addr);
            if (it == heaps_.end()) it = heaps_.emplace(heap_addr, read_global_heap(raw_, heap_addr)).first;
            const auto object_at = it->second.find(index);
            if (object_at == it->second.end()) damaged("a field name is missing from its HDF5 heap");
            if (object_at->second != length * unit) damaged("a field name does not fit its place in its HDF5 heap");
        }
    }

    // A dataset's elements as stored, checked against its shape and MATLAB
    // class before any of them is read; then what it holds or refers to.
    Walked check_dataset(hid_t dataset, const std::vector<Message>& messages, const std::string& where, int depth,
                         const std::string& cls) {
        Space space(H5Dget_space(dataset));
        Type type(H5Dget_type(dataset));
        if (!space || !type) damaged("its HDF5 dataset cannot be described");
        const hssize_t count = H5Sget_simple_extent_npoints(space.get());
        if (count < 0) damaged("its HDF5 dataset cannot be described");
        {
            // MATLAB keeps a variable's data in its own file; data kept in
            // another (raw data outside, or a virtual dataset's sources) would
            // come from a file the user never chose.
            Plist create(H5Dget_create_plist(dataset));
            if (!create) damaged("its HDF5 dataset cannot be described");
            if (H5Pget_layout(create.get()) == H5D_VIRTUAL || H5Pget_external_count(create.get()) != 0)
                fail_read(path_, "the variable '" + where + "' keeps its data in another file, which is not read");
        }
        const bool marked_empty = H5Aexists(dataset, "MATLAB_empty") > 0 && read_number(dataset, "MATLAB_empty") != 0;
        // An empty variable stores its dimensions as its data; any other
        // holds its class's elements (a struct's own, references, are
        // checked where they are read; complex numbers, pairs of them, are
        // refused as such when read).
        std::string problem;
        if (marked_empty) {
            problem = whole_number_problem(type.get());
        } else if (H5Tget_class(type.get()) != H5T_COMPOUND) {
            long long int_decode = 0;
            if (H5Aexists(dataset, "MATLAB_int_decode") > 0) int_decode = read_number(dataset, "MATLAB_int_decode");
            if (cls == "logical" && int_decode != 1 && int_decode != 2 && int_decode != 4)
                damaged("its logical values do not say how they are stored");
            if (const std::optional<Elements> elements = elements_of(cls, int_decode))
                problem = element_problem(type.get(), *elements);
        }
        if (!problem.empty())
            damaged("its HDF5 datatype does not hold " +
                    (marked_empty ? std::string("the dimensions of an empty variable")
                                  : "its MATLAB class '" + cls + "'") +
                    " (" + problem + ")");
        const std::uint64_t bytes =
            checked_mul(static_cast<std::uint64_t>(count), H5Tget_size(type.get())).value_or(~std::uint64_t{0});
        check_extent(dataset, space.get(), bytes);
        data_bytes_ = plus(data_bytes_, bytes);
        check_chunks(dataset, messages, type.get(), space.get());
        Walked walked;
        const std::string variable = variable_of(where);
        // MATLAB's dimensions are the dataset's reversed: the rows of a
        // character matrix are the last.
        const int rank = H5Sget_simple_extent_ndims(space.get());
        if (marked_empty) {
            // An empty variable stores its dimensions as its data, one of them
            // 0; a struct without fields stores its own, which may be any.
            if (rank != 1 || count > 32) damaged("it is marked empty but holds no dimensions");
            std::vector<std::uint64_t> dims(static_cast<std::size_t>(count));
            if (count > 0 && H5Dread(dataset, H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, dims.data()) < 0)
                damaged("its dimensions cannot be read");
            const bool fieldless = cls == "struct" && H5Aexists(dataset, "MATLAB_fields") <= 0;
            if (!fieldless && std::find(dims.begin(), dims.end(), 0) == dims.end())
                damaged("it is marked empty but its dimensions are not");
            if (fieldless) {
                std::uint64_t elements = 1;
                for (std::uint64_t d : dims) elements = checked_mul(elements, d).value_or(~std::uint64_t{0});
                bounds_.add_items(elements, variable);
            } else if (cls == "char" && !dims.empty() && dims[0] > 1) {
                bounds_.add_items(dims[0], variable);
            }
            return walked;
        }
        if (cls == "char" && count > 0) {
            bounds_.add_text(static_cast<std::uint64_t>(count), variable);
            std::vector<hsize_t> dims(static_cast<std::size_t>(std::max(rank, 0)));
            H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
            if (!dims.empty() && dims.back() > 1) bounds_.add_items(dims.back(), variable);
        }
        if (H5Tget_class(type.get()) != H5T_REFERENCE) return walked;
        // Cells and the fields of struct arrays: each element refers to an
        // object of its own elsewhere in the file, counted before any is read.
        walked.array_field = cls.empty();
        bounds_.add_items(static_cast<std::uint64_t>(count), variable);
        if (count == 0) return walked;
        std::vector<hobj_ref_t> refs(static_cast<std::size_t>(count));
        if (H5Dread(dataset, H5T_STD_REF_OBJ, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()) < 0)
            damaged("its references cannot be read");
        // The values of a struct array's field are one level below the
        // struct, as a cell's are below the cell; element i of the field
        // "s.f" is "s(i).f".
        const int inner_depth = walked.array_field ? depth : depth + 1;
        const std::size_t field_at = walked.array_field ? where.rfind('.') : std::string::npos;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            const std::string index = std::to_string(i + 1);
            const std::string inner = field_at == std::string::npos
                                          ? where + (cls == "cell" ? "{" + index + "}" : "(" + index + ")")
                                          : where.substr(0, field_at) + "(" + index + ")" + where.substr(field_at);
            walked.add(check_object(static_cast<haddr_t>(refs[i]), inner, inner_depth, nullptr));
        }
        return walked;
    }

    // The dataset's extent within its maximum dimensions, and data stored in
    // one piece (contiguous or in the header) as large as its extent needs
    // (`need` bytes): the library reads what lies past a short one as data.
    void check_extent(hid_t dataset, hid_t space, std::uint64_t need) const {
        const int rank = H5Sget_simple_extent_ndims(space);
        if (rank < 0 || rank > 32) damaged("its HDF5 dataset cannot be described");
        hsize_t dims[32], most[32];
        H5Sget_simple_extent_dims(space, dims, most);
        for (int i = 0; i < rank; ++i)
            if (most[i] != H5S_UNLIMITED && dims[i] > most[i])
                damaged("its HDF5 dimensions exceed its maximum dimensions");
        Plist create(H5Dget_create_plist(dataset));
        const H5D_layout_t layout = H5Pget_layout(create.get());
        if (layout != H5D_CONTIGUOUS && layout != H5D_COMPACT) return;
        const std::uint64_t stored = H5Dget_storage_size(dataset);
        if (stored < need)
            damaged("its data hold " + std::to_string(stored) + " of the " + std::to_string(need) +
                    " bytes its dimensions need");
    }

    long long read_number(hid_t object, const char* name) {
        Attribute a(H5Aopen(object, name, H5P_DEFAULT));
        long long v = 0;
        if (!a || H5Aread(a.get(), H5T_NATIVE_LLONG, &v) < 0)
            damaged(std::string("its attribute '") + name + "' cannot be read");
        return v;
    }

    // A compressed chunk must inflate to exactly the chunk: the library hands
    // on a full chunk from a buffer that holds only what the stream gave.
    void check_chunks(hid_t dataset, const std::vector<Message>& messages, hid_t type, hid_t space) {
        Plist create(H5Dget_create_plist(dataset));
        if (!create || H5Pget_layout(create.get()) != H5D_CHUNKED) return;
        const int filters = H5Pget_nfilters(create.get());
        std::vector<H5Z_filter_t> pipeline;
        for (int i = 0; i < filters; ++i) {
            unsigned flags = 0, config = 0;
            std::size_t values = 0;
            pipeline.push_back(H5Pget_filter2(create.get(), static_cast<unsigned>(i), &flags, &values, nullptr, 0, nullptr, &config));
        }
        const int rank = H5Sget_simple_extent_ndims(space);
        if (rank <= 0 || rank > 32) return;
        hsize_t chunk_dims[32];
        if (H5Pget_chunk(create.get(), rank, chunk_dims) != rank) damaged("its HDF5 chunks cannot be described");
        std::uint64_t chunk_bytes = H5Tget_size(type);
        for (int i = 0; i < rank; ++i) chunk_bytes = checked_mul(chunk_bytes, chunk_dims[i]).value_or(~std::uint64_t{0});
        hsize_t dims[32];
        H5Sget_simple_extent_dims(space, dims, nullptr);
        std::vector<StoredChunk> chunks = stored_chunks(dataset, messages, space, rank, dims, chunk_dims);

        // The library looks each chunk of the dataset up by its place in the
        // grid of chunks; an entry off that grid or met again is not a chunk
        // of the data but damage, and would have its stream inflated here as
        // often as it is named. What the chunks hold is bounded before any is
        // inflated: in a sound file they lie apart in it, and each compressed
        // byte inflates to at most so many.
        for (const StoredChunk& c : chunks)
            for (int i = 0; i < rank; ++i)
                if (chunk_dims[i] == 0 || c.offset[i] % chunk_dims[i] != 0 || c.offset[i] >= dims[i])
                    damaged("its HDF5 chunk index names a chunk outside the dataset");
        std::vector<std::size_t> order(chunks.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        auto offset_of = [&](std::size_t i) { return chunks[i].offset.begin(); };
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::lexicographical_compare(offset_of(a), offset_of(a) + rank, offset_of(b), offset_of(b) + rank);
        });
        for (std::size_t i = 1; i < order.size(); ++i)
            if (std::equal(offset_of(order[i - 1]), offset_of(order[i - 1]) + rank, offset_of(order[i])))
                damaged("its HDF5 chunk index names a chunk twice");
        for (const StoredChunk& c : chunks) {
            stored_bytes_ = plus(stored_bytes_, c.stored);
            if (inflates(pipeline, c.mask)) inflated_bytes_ = plus(inflated_bytes_, chunk_bytes);
        }
        if (stored_bytes_ > raw_.size() || inflated_bytes_ > max_decoded_size(raw_.size()))
            damaged("its chunks declare more data than the file can hold");

        // The chunks are read (as stored) in batches, one read for a batch
        // whose chunks lie together in the file, and each batch is inflated
        // in parallel; the first damaged chunk in the index's order is the one
        // reported, whichever thread finds it.
        constexpr std::uint64_t kBatchBytes = std::uint64_t{8} << 20;
        std::string together;
        for (std::size_t first = 0; first < chunks.size();) {
            std::size_t last = first;
            std::uint64_t batch = 0, low = ~std::uint64_t{0}, high = 0;
            bool located = true;
            for (; last < chunks.size() && (last == first || batch + chunks[last].stored <= kBatchBytes); ++last) {
                const StoredChunk& c = chunks[last];
                if (c.stored > raw_.size() || (c.addr != HADDR_UNDEF && c.addr > raw_.size() - c.stored))
                    damaged("a chunk of its data lies past the end of the file");
                batch += c.stored;
                if (c.addr == HADDR_UNDEF) {
                    located = false;
                } else {
                    low = std::min<std::uint64_t>(low, c.addr);
                    high = std::max<std::uint64_t>(high, c.addr + c.stored);
                }
            }
            const bool in_one = located && high >= low && high - low <= 2 * batch + (std::uint64_t{1} << 20);
            if (in_one) raw_.read_into(together, low, high - low, "a chunk of its data");
            for (std::size_t i = first; i < last; ++i) {
                StoredChunk& c = chunks[i];
                if (!inflates(pipeline, c.mask)) continue;
                if (in_one) {
                    c.data = std::string_view(together).substr(static_cast<std::size_t>(c.addr - low),
                                                               static_cast<std::size_t>(c.stored));
                    continue;
                }
                if (c.addr != HADDR_UNDEF) {
                    c.own = raw_.read(c.addr, c.stored, "a chunk of its data");
                } else {
                    c.own.resize(static_cast<std::size_t>(c.stored));
                    std::uint32_t read_mask = 0;
                    if (H5Dread_chunk(dataset, H5P_DEFAULT, c.offset.data(), &read_mask, c.own.data()) < 0)
                        damaged("a chunk of its data cannot be read");
                }
                c.data = c.own;
            }
            std::vector<std::string> problems(last - first);
            quilmo::parallel_for(last - first, 16, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    StoredChunk& c = chunks[first + i];
                    try {
                        const std::optional<std::uint64_t> size = undo_filters(c, pipeline, chunk_bytes);
                        if (size && *size > chunk_bytes)
                            problems[i] = "a chunk of its data holds more than the chunk's " + std::to_string(chunk_bytes) + " bytes";
                        else if (size && *size < chunk_bytes)
                            problems[i] = "a chunk of its data holds " + std::to_string(*size) + " of the chunk's " +
                                          std::to_string(chunk_bytes) + " bytes";
                    } catch (const Damage& d) {
                        problems[i] = d.what;
                    }
                    c.data = {};
                    std::string().swap(c.own);
                }
            });
            for (const std::string& problem : problems)
                if (!problem.empty()) damaged(problem);
            first = last;
        }
    }

    // A chunk as stored: where it lies in the dataset, which filters were left
    // out for it, its size, and (when it is to be inflated) its bytes.
    struct StoredChunk {
        std::array<hsize_t, 32> offset{};
        unsigned mask = 0;
        hsize_t stored = 0;
        haddr_t addr = HADDR_UNDEF;  // where its bytes lie, when found in the file here
        std::string_view data;       // its bytes, in `own` or among the bytes read for its batch
        std::string own;
    };

    // The written chunks of a dataset. A chunk index of the kind MATLAB
    // writes (a version 1 B-tree) is read from the file here in one pass;
    // the others are asked of the library. It finds a chunk by its place in a
    // tree: by its position in the dataset in a few steps, by its number only
    // by counting from the first; the positions are walked unless only a few
    // chunks of a large dataset are written.
    std::vector<StoredChunk> stored_chunks(hid_t dataset, const std::vector<Message>& messages, hid_t space, int rank,
                                           const hsize_t* dims, const hsize_t* chunk_dims) {
        std::vector<StoredChunk> chunks;
        if (const std::optional<std::uint64_t> tree = btree_of(messages)) {
            Parts nodes("its HDF5 chunk index loops back into itself");
            btree_chunks(*tree, rank, -1, nodes, chunks);
            return chunks;
        }
        hsize_t written = 0;
        if (H5Dget_num_chunks(dataset, space, &written) < 0) damaged("its HDF5 chunks cannot be listed");
        if (written == 0) return chunks;
        std::uint64_t grid = 1;
        hsize_t cells[32];
        for (int i = 0; i < rank; ++i) {
            cells[i] = chunk_dims[i] ? (dims[i] + chunk_dims[i] - 1) / chunk_dims[i] : 0;
            grid = checked_mul(grid, cells[i]).value_or(~std::uint64_t{0});
        }
        if (grid / 64 <= written || grid <= (std::uint64_t{1} << 16)) {
            hsize_t cell[32] = {};
            for (std::uint64_t n = 0; n < grid; ++n) {
                StoredChunk c;
                for (int i = 0; i < rank; ++i) c.offset[i] = cell[i] * chunk_dims[i];
                haddr_t addr = HADDR_UNDEF;
                if (H5Dget_chunk_info_by_coord(dataset, c.offset.data(), &c.mask, &addr, &c.stored) < 0)
                    damaged("its HDF5 chunks cannot be listed");
                if (addr != HADDR_UNDEF) chunks.push_back(c);
                for (int i = rank; i-- > 0 && ++cell[i] == cells[i];) cell[i] = 0;
            }
            return chunks;
        }
        for (hsize_t n = 0; n < written; ++n) {
            StoredChunk c;
            haddr_t addr = HADDR_UNDEF;
            if (H5Dget_chunk_info(dataset, space, n, c.offset.data(), &c.mask, &addr, &c.stored) < 0)
                damaged("its HDF5 chunks cannot be listed");
            chunks.push_back(c);
        }
        return chunks;
    }

    // The address of the version 1 B-tree a data layout message of version 1
    // to 3 gives for chunked storage.
    std::optional<std::uint64_t> btree_of(const std::vector<Message>& messages) const {
        for (const Message& m : messages) {
            if (m.type != kLayout || (m.flags & kShared)) continue;
            Fields in(m.data, "data layout message");
            const unsigned version = static_cast<unsigned>(in.uint(1));
            if (version < 3) {
                in.skip(1);
                if (in.uint(1) != 2) return std::nullopt;
                in.skip(5);
            } else if (version == 3) {
                if (in.uint(1) != 2) return std::nullopt;
                in.skip(1);
            } else {
                return std::nullopt;
            }
            return in.uint(static_cast<std::size_t>(raw_.offsets()));
        }
        return std::nullopt;
    }

    // The chunks a node of a version 1 B-tree of chunks holds, and those of
    // the nodes below it: each entry a key (the chunk's stored size, its
    // filter mask, its offset in each dimension and one more) and an address.
    void btree_chunks(std::uint64_t addr, int rank, int level, Parts& nodes, std::vector<StoredChunk>& out) const {
        if (addr == HADDR_UNDEF || addr == ~std::uint64_t{0}) return;  // no chunk written yet
        const int O = raw_.offsets();
        const std::uint64_t head_size = 8 + 2 * static_cast<std::uint64_t>(O);
        const std::string head = raw_.read(addr, head_size, "an HDF5 chunk index");
        Fields h(head, "chunk index node");
        if (h.take(4) != "TREE" || h.uint(1) != 1) damaged("an HDF5 chunk index node is not where its parent points");
        const int node_level = static_cast<int>(h.uint(1));
        if (level >= 0 && node_level != level) damaged("an HDF5 chunk index node is out of place");
        const std::uint64_t entries = h.uint(2);
        if (raw_.chunk_k() && entries > 2 * std::uint64_t{raw_.chunk_k()})
            damaged("an HDF5 chunk index node holds more entries than it has room for");
        const std::uint64_t key = 8 + 8 * static_cast<std::uint64_t>(rank + 1);
        const std::string body = raw_.read(addr + head_size, entries * (key + static_cast<std::uint64_t>(O)) + key,
                                           "an HDF5 chunk index");
        nodes.claim(addr, head_size + body.size());
        Fields b(body, "chunk index node");
        for (std::uint64_t e = 0; e < entries; ++e) {
            StoredChunk c;
            c.stored = b.uint(4);
            c.mask = static_cast<unsigned>(b.uint(4));
            for (int i = 0; i <= rank; ++i) {
                const std::uint64_t offset = b.uint(8);
                if (i < rank) c.offset[static_cast<std::size_t>(i)] = offset;
            }
            const std::uint64_t child = b.uint(static_cast<std::size_t>(O));
            if (node_level > 0) {
                btree_chunks(child, rank, node_level - 1, nodes, out);
            } else {
                c.addr = child;
                out.push_back(std::move(c));
            }
        }
    }

    static bool inflates(const std::vector<H5Z_filter_t>& pipeline, unsigned mask) {
        for (std::size_t i = 0; i < pipeline.size(); ++i)
            if (!(mask & (1u << i)) && pipeline[i] == H5Z_FILTER_DEFLATE) return true;
        return false;
    }

    // The bytes a stored chunk gives once its filters are undone, last filter
    // first; nothing when a filter's output cannot be told here.
    static std::optional<std::uint64_t> undo_filters(StoredChunk& c, const std::vector<H5Z_filter_t>& pipeline,
                                                     std::uint64_t chunk_bytes) {
        std::uint64_t size = c.stored;
        for (std::size_t i = pipeline.size(); i-- > 0;) {
            if (c.mask & (1u << i)) continue;
            switch (pipeline[i]) {
                case H5Z_FILTER_SHUFFLE:
                    break;
                case H5Z_FILTER_FLETCHER32:
                    if (size < 4) damaged("a chunk of its data is cut short");
                    size -= 4;
                    c.data = c.data.substr(0, static_cast<std::size_t>(size));
                    break;
                case H5Z_FILTER_DEFLATE: {
                    // Only the output's length is needed unless another
                    // deflate comes after (before it in the pipeline).
                    bool keep = false;
                    for (std::size_t j = 0; j < i; ++j)
                        if (!(c.mask & (1u << j)) && pipeline[j] == H5Z_FILTER_DEFLATE) keep = true;
                    size = inflated_size(c.data, std::max(chunk_bytes, chunk_bytes + 8), keep ? &c.own : nullptr);
                    if (keep) c.data = c.own;
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return size;
    }

    // What a zlib stream inflates to (past `most` bytes it is not followed);
    // a stream that fails or ends early is damage. With `out`, the output.
    static std::uint64_t inflated_size(std::string_view in, std::uint64_t most, std::string* out) {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
        const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
        std::string output;
        char scratch[1 << 16];
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
        int status = Z_OK;
        while (status == Z_OK && z.total_out <= most) {
            z.next_out = reinterpret_cast<Bytef*>(scratch);
            z.avail_out = sizeof scratch;
            status = inflate(&z, Z_NO_FLUSH);
            if (out) output.append(scratch, sizeof scratch - z.avail_out);
            if (status == Z_BUF_ERROR && z.avail_in == 0) break;
        }
        if (status != Z_STREAM_END && z.total_out <= most) damaged("a compressed chunk of its data is corrupt");
        if (out) *out = std::move(output);
        return z.total_out;
    }

    // A group of the oldest layout keeps its links in a B-tree of symbol
    // nodes and their names in a local heap. The library follows the
    // addresses there as they stand and reads each name up to its NUL, so
    // every node must be what it is said to be, no two nodes may share a
    // byte (nor one be met twice), and every name offset (of a link, or of a
    // key the B-tree sorts by) must start a name that ends inside the heap.
    // Checked before the group is listed.
    void check_symbol_table(const std::vector<Message>& messages) const {
        const auto table = std::find_if(messages.begin(), messages.end(), [](const Message& m) {
            return m.type == kSymbolTable && !(m.flags & kShared);
        });
        if (table == messages.end()) return;
        const int O = raw_.offsets(), L = raw_.lengths();
        Fields t(table->data, "symbol table message");
        const std::uint64_t tree = t.uint(static_cast<std::size_t>(O));
        const std::uint64_t heap_at = t.uint(static_cast<std::size_t>(O));
        const std::string header =
            raw_.read(heap_at, 8 + 2 * static_cast<std::uint64_t>(L) + static_cast<std::uint64_t>(O), "an HDF5 local heap");
        Fields h(header, "local heap");
        if (h.take(4) != "HEAP") damaged("an HDF5 local heap is not where its group points");
        h.skip(4);
        const std::uint64_t size = h.uint(static_cast<std::size_t>(L));
        h.skip(static_cast<std::uint64_t>(L));
        const std::string heap = raw_.read(h.uint(static_cast<std::size_t>(O)), size, "an HDF5 local heap");
        // A name ends inside the heap when it starts at or before the last NUL there.
        const std::size_t names_end = heap.rfind('\0');
        Parts nodes("an HDF5 group index loops back into itself");
        check_group_node(tree, names_end, -1, nodes);
    }

    static void check_name_at(std::size_t names_end, std::uint64_t offset) {
        if (names_end == std::string::npos || offset > names_end) damaged("a name runs past the end of its HDF5 heap");
    }

    // A node of a group's B-tree: keys (name offsets) between the addresses
    // of the nodes below, or of symbol nodes at the lowest level, each of
    // which holds entries of a name offset, an object address and 24 bytes.
    void check_group_node(std::uint64_t addr, std::size_t names_end, int level, Parts& nodes) const {
        const int O = raw_.offsets(), L = raw_.lengths();
        const std::uint64_t head_size = 8 + 2 * static_cast<std::uint64_t>(O);
        const std::string head = raw_.read(addr, head_size, "an HDF5 group index");
        Fields n(head, "group index node");
        if (n.take(4) != "TREE" || n.uint(1) != 0) damaged("an HDF5 group index is not where its group points");
        const int node_level = static_cast<int>(n.uint(1));
        if (level >= 0 && node_level != level) damaged("an HDF5 group index node is out of place");
        const std::uint64_t entries = n.uint(2);
        if (raw_.group_k() && entries > 2 * std::uint64_t{raw_.group_k()})
            damaged("an HDF5 group index node holds more entries than it has room for");
        const std::string body = raw_.read(addr + head_size, entries * static_cast<std::uint64_t>(L + O) + static_cast<std::uint64_t>(L),
                                           "an HDF5 group index");
        nodes.claim(addr, head_size + body.size());
        Fields b(body, "group index node");
        for (std::uint64_t e = 0; e <= entries; ++e) {
            check_name_at(names_end, b.uint(static_cast<std::size_t>(L)));
            if (e == entries) break;
            const std::uint64_t child = b.uint(static_cast<std::size_t>(O));
            if (node_level > 0) {
                check_group_node(child, names_end, node_level - 1, nodes);
                continue;
            }
            const std::string symbols_head = raw_.read(child, 8, "an HDF5 symbol node");
            Fields sh(symbols_head, "symbol node");
            if (sh.take(4) != "SNOD") damaged("an HDF5 symbol node is not where its group index points");
            sh.skip(2);
            const std::uint64_t count = sh.uint(2);
            if (raw_.symbol_leaf_k() && count > 2 * std::uint64_t{raw_.symbol_leaf_k()})
                damaged("an HDF5 symbol node holds more entries than it has room for");
            const std::uint64_t entry = 2 * static_cast<std::uint64_t>(O) + 24;
            const std::string symbols = raw_.read(child + 8, count * entry, "an HDF5 symbol node");
            nodes.claim(child, 8 + symbols.size());
            for (std::uint64_t i = 0; i < count; ++i)
                check_name_at(names_end, Fields(std::string_view(symbols).substr(static_cast<std::size_t>(i * entry)), "symbol node")
                                        .uint(static_cast<std::size_t>(O)));
        }
    }

    const std::string& path_;
    RawFile raw_;
    std::unique_ptr<File> file_;
    std::map<haddr_t, Walked> checked_;  // the objects checked whole, each with what it holds
    std::set<haddr_t> on_path_;
    int deepest_ = 0;  // the deepest level the walk has reached in the object on hand
    MatBounds bounds_{path_};
    std::map<std::uint64_t, GlobalHeap> heaps_;
    std::uint64_t data_bytes_ = 0;  // what the datasets walked so far hold
    // The bytes the chunks checked so far take in the file, and inflate to.
    std::uint64_t stored_bytes_ = 0;
    std::uint64_t inflated_bytes_ = 0;
};

}  // namespace

bool readable_mat73_class(const std::string& cls) {
    static const char* const kClasses[] = {"double", "single", "int8",  "uint8", "int16",   "uint16", "int32",
                                           "uint32", "int64",  "uint64", "char", "logical", "cell",   "struct"};
    return std::find(std::begin(kClasses), std::end(kClasses), cls) != std::end(kClasses);
}

std::vector<Mat73Variable> check_mat73_file(const std::string& path, std::uint64_t* data_bytes) {
    Checker checker(path);
    std::vector<Mat73Variable> variables = checker.variables();
    if (data_bytes) *data_bytes = checker.data_bytes();
    return variables;
}

}  // namespace quilmo::utils::FileIO::detail
