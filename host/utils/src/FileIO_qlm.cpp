/*
 * Reads and writes .qlm files: a gzip stream whose content is the 8-byte QLMDATA mark, a 32-bit
 * little-endian format version, and one encoded Value whose top level must be a map. Reading
 * decodes through detail::Inflater and detail::ValueDecoder while the file streams in, all inside
 * guard_memory. Writing first refuses texts the reader would refuse (too many bytes, or not
 * UTF-8), then encodes, compresses and writes the file atomically. A segmentation record is stored
 * under the key "curve", which the curve reader looks for before trying the top level itself.
 */
#include "quilmo/utils/FileIO_qlm.h"

#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "FileIO_common.h"
#include "FileIO_values.h"

// The version and all encoded numbers are copied in native byte order, so the file's byte order is
// the machine's; this assertion keeps it little-endian.
static_assert(std::endian::native == std::endian::little, "the .qlm codec assumes a little-endian machine");

namespace quilmo::utils::FileIO {

namespace {

constexpr char kMagic[8] = {'Q', 'L', 'M', 'D', 'A', 'T', 'A', '\0'};
// Written after the mark; a reader expecting a different value refuses the file.
constexpr std::uint32_t kVersion = 1;

std::string gzip(const std::string& data, const std::string& path) {
    z_stream zs{};
    // 16 + MAX_WBITS asks zlib for a gzip header and trailer, which the reader's 0x1f 0x8b check
    // and Gzip framing expect.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        detail::fail_write(path, "cannot start compression");
    std::string out;
    // deflateBound gives the most the whole input can compress to, so the output is sized once and
    // never grows. It is cut to total_out at the end.
    out.resize(deflateBound(&zs, data.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    // zlib counts in 32-bit units: feed large inputs in slices.
    std::size_t in_left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Each pass hands zlib at most uInt's maximum of the remaining input, and Z_FINISH goes
        // only with the pass that holds the last of it. With a 32-bit uInt, a 5 GiB input first
        // runs a no-flush pass offering 4 GiB less a byte.
        const auto in_now = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
        zs.avail_in = in_now;
        // avail_out is likewise reset each pass from what remains of the sized buffer, since zlib
        // advances next_out itself.
        const std::size_t out_left = out.size() - zs.total_out;
        zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out_left, std::numeric_limits<uInt>::max()));
        rc = deflate(&zs, in_left == in_now ? Z_FINISH : Z_NO_FLUSH);
        // Only the bytes zlib consumed are taken off; the rest is offered again in the next pass.
        in_left -= in_now - zs.avail_in;
        // Z_BUF_ERROR means no progress was possible on this pass and does not end the loop. Any
        // other code ends the stream and raises the write error.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&zs);
            detail::fail_write(path, "compression failed");
        }
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The bytes of all texts of `v` (map keys, boundary names, text values), as the
// reader counts them.
std::uint64_t text_bytes(const Value& v) {
    // Numbers, bools, arrays, null and null records add nothing to the count.
    if (v.is_string()) return v.as_string().size();
    std::uint64_t n = 0;
    if (v.is_list()) {
        for (const auto& e : v.as_list()) n += text_bytes(e);
    } else if (v.is_map()) {
        for (const auto& [k, e] : v.as_map()) n += k.size() + text_bytes(e);
    } else if (v.is_curve() && v.as_curve()) {
        const CurveData& r = *v.as_curve();
        for (const auto& [k, c] : r.curves) n += k.size();
        n += r.permute.size() + r.flip.size();
    }
    return n;
}

// Refuses to write a text that is not UTF-8, which the reader would refuse.
// `where` names `v` by the keys that lead to it ("curve", "notes[2].author");
// empty for the top level.
void check_utf8(const std::string& path, const Value& v, const std::string& where) {
    auto refuse = [&](const std::string& what) { detail::fail_write(path, what + " is not valid UTF-8"); };
    auto quoted = [](const std::string& text) { return "'" + detail::escape_invalid_utf8(text) + "'"; };
    if (v.is_string()) {
        if (!detail::is_valid_utf8(v.as_string())) refuse("the text of '" + where + "'");
    } else if (v.is_list()) {
        std::size_t i = 0;
        for (const auto& e : v.as_list()) check_utf8(path, e, where + "[" + std::to_string(i++) + "]");
    } else if (v.is_map()) {
        for (const auto& [k, e] : v.as_map()) {
            // Keys are checked before descending, so a bad key is reported ahead of anything
            // inside its value.
            if (!detail::is_valid_utf8(k)) refuse("the key " + quoted(k) + (where.empty() ? "" : " in '" + where + "'"));
            check_utf8(path, e, where.empty() ? k : where + "." + k);
        }
    } else if (v.is_curve() && v.as_curve()) {
        const CurveData& r = *v.as_curve();
        for (const auto& [k, c] : r.curves)
            if (!detail::is_valid_utf8(k)) refuse("the boundary name " + quoted(k) + " in '" + where + "'");
        if (!detail::is_valid_utf8(r.permute)) refuse("the permute text of '" + where + "'");
        if (!detail::is_valid_utf8(r.flip)) refuse("the flip text of '" + where + "'");
    }
}

}  // namespace

ValueMap read_qlm_file(const std::string& path) {
    return detail::guard_memory(path, [&] {
        detail::require_nonempty_file(path);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!file) detail::fail_read(path, std::strerror(errno));
        unsigned char head[2] = {0, 0};
        // Every gzip stream opens with 0x1f 0x8b; anything else is refused before decompression
        // starts.
        if (std::fread(head, 1, 2, file.get()) != 2 || head[0] != 0x1f || head[1] != 0x8b)
            detail::fail_read(path, "not a .qlm file (not gzip-compressed)");
        std::fseek(file.get(), 0, SEEK_END);
        // This is the compressed size, taken after seeking to the end. The region handed to the
        // inflater starts at byte 0, so the two bytes already checked are read again.
        const auto size = static_cast<std::uint64_t>(ftello(file.get()));
        // The content is decoded as it is read: a stream that decodes to far
        // more than its declared contents need is never held in memory.
        detail::Inflater inflater(detail::file_region_input(file.get(), 0, size), size, detail::Inflater::Framing::Gzip,
                                  path);
        detail::InflaterSource source(inflater);
        detail::ValueDecoder in(source, path, detail::kMaxTextBytes, true);
        char magic[sizeof kMagic];
        // The mark is read straight from the decompressed source, ahead of the decoder's own
        // reads.
        if (source.read(magic, sizeof magic) != sizeof magic || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
            detail::fail_read(path, "not a .qlm file (no QLMDATA mark)");
        const auto version = in.get<std::uint32_t>();
        if (version != kVersion)
            detail::fail_read(path, "unsupported format version " + std::to_string(version) +
                                        " (this reader knows version " + std::to_string(kVersion) + ")");
        // A single value is decoded as the root, so more than one top-level value is refused by
        // the end check below.
        Value root = in.value();
        if (!root.is_map()) detail::fail_read(path, "malformed content: the top level is not a map");
        // Trailing bytes after the root value make the file malformed rather than being ignored.
        if (!source.at_end()) in.fail("unexpected data after the content");
        return std::move(root.as_map());
    });
}

void write_qlm_file(const std::string& path, const ValueMap& data, const std::string& compression) {
    if (compression != "gzip")
        throw std::invalid_argument("Unsupported compression '" + compression + "' for '" + path + "': use \"gzip\"");
    const Value root(data);
    // Checked against the same limit the reader passes to its decoder, so no file is written that
    // this reader would refuse for its text size.
    if (const std::uint64_t texts = text_bytes(root); texts > detail::kMaxTextBytes)
        detail::fail_write(path, "its texts hold " + std::to_string(texts) + " bytes, more than the " +
                                     std::to_string(detail::kMaxTextBytes) + " a .qlm file may hold");
    // Walks the whole tree before any encoding; the first bad text found raises the write error.
    check_utf8(path, root, "");
    // The content is the mark, then the version in native (little-endian) order, then the encoded
    // root map.
    std::string content(kMagic, sizeof kMagic);
    const std::uint32_t version = kVersion;
    content.append(reinterpret_cast<const char*>(&version), sizeof version);
    detail::encode_value(content, root);
    // The content is compressed whole in memory before write_file_atomically puts it in place.
    detail::write_file_atomically(path, gzip(content, path));
}

CurveDataPtr read_curve_qlm_file(const std::string& path) {
    return detail::guard_memory(path, [&] {
        // Reads the whole map first. A file whose map lacks "curve" is taken as a bare record at
        // its top level.
        const ValueMap root = read_qlm_file(path);
        CurveDataPtr record;
        try {
            if (auto it = root.find("curve"); it != root.end()) record = detail::record_from_value(it->second, "'curve'");
            else record = detail::record_from_value(Value(root), "the top level");
        } catch (const std::runtime_error& e) {
            // Conversion errors become the file's read error, naming the place that was tried
            // ('curve' or the top level).
            detail::fail_read(path, std::string("no segmentation record: ") + e.what());
        }
        // Runs on every record found, whichever place it came from.
        detail::check_record(path, *record);
        return record;
    });
}

void write_curve_qlm_file(const std::string& path, const CurveData& record, const std::string& compression) {
    // Copies the record into a new shared value under "curve", the key read_curve_qlm_file looks
    // for first.
    write_qlm_file(path, ValueMap{{"curve", Value(std::make_shared<CurveData>(record))}}, compression);
}

}  // namespace quilmo::utils::FileIO
