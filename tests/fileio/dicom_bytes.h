#pragma once
// Writes DICOM files byte by byte, so that the tests can make files in any
// transfer syntax and byte order, including headers that contradict their data,
// without going through the library the reader uses.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fileio_test {

struct DicomSyntax {
    const char* uid;
    bool big_endian = false;
    bool explicit_vr = true;
};

inline const DicomSyntax kImplicitLE{"1.2.840.10008.1.2", false, false};
inline const DicomSyntax kExplicitLE{"1.2.840.10008.1.2.1", false, true};
inline const DicomSyntax kExplicitBE{"1.2.840.10008.1.2.2", true, true};
inline const DicomSyntax kJpeg2000{"1.2.840.10008.1.2.4.90", false, true};
inline const DicomSyntax kRle{"1.2.840.10008.1.2.5", false, true};
inline const DicomSyntax kJpegLossless{"1.2.840.10008.1.2.4.70", false, true};
// The data set is written uncompressed: deflate data_set() to make the file.
inline const DicomSyntax kDeflated{"1.2.840.10008.1.2.1.99", false, true};

class DicomBytes {
public:
    explicit DicomBytes(DicomSyntax syntax) : syntax_(syntax) {}

    // A text element (padded to even length as the standard asks).
    DicomBytes& text(std::uint16_t group, std::uint16_t element, const char* vr, std::string value) {
        if (value.size() % 2) value.push_back(std::string(vr) == "UI" ? '\0' : ' ');
        return raw(group, element, vr, value);
    }
    DicomBytes& us(std::uint16_t group, std::uint16_t element, std::uint16_t value) {
        return raw(group, element, "US", ordered(value, 2));
    }
    // Pixel data of `bits` (8, 16 or 32) per sample, each sample written whole in
    // the syntax's byte order.
    DicomBytes& pixels(const std::vector<std::int64_t>& samples, int bits) {
        std::string bytes;
        for (std::int64_t v : samples) bytes += ordered(static_cast<std::uint64_t>(v), bits / 8);
        if (bytes.size() % 2) bytes.push_back('\0');
        return raw(0x7fe0, 0x0010, bits == 8 ? "OB" : "OW", bytes);
    }
    // Encapsulated pixel data: an empty offset table, then one item per fragment.
    DicomBytes& fragments(const std::vector<std::string>& frames) {
        std::string seq = item(std::string());
        for (const auto& f : frames) seq += item(f.size() % 2 ? f + '\0' : f);
        seq += tag(0xfffe, 0xe0dd) + ordered(0, 4);
        body_[0x7fe00010u] = tag(0x7fe0, 0x0010) + "OB" + std::string(2, '\0') + ordered(0xffffffffu, 4) + seq;
        return *this;
    }
    // Any element with its value as given (already in the syntax's byte order);
    // replaces an element of the same tag. Elements are written in tag order.
    DicomBytes& raw(std::uint16_t group, std::uint16_t element, const char* vr, const std::string& value) {
        body_[key(group, element)] = tag(group, element) + length_field(vr, value.size()) + value;
        return *this;
    }
    DicomBytes& remove(std::uint16_t group, std::uint16_t element) {
        body_.erase(key(group, element));
        return *this;
    }

    // Bytes added at the end of the file meta group (and counted in its length).
    DicomBytes& meta_raw(const std::string& bytes) {
        meta_extra_ += bytes;
        return *this;
    }

    // The file: preamble, file meta information (always explicit little endian)
    // and the data set.
    std::string file() const { return meta() + data_set(); }

    std::string data_set() const {
        std::string body;
        for (const auto& [k, bytes] : body_) body += bytes;
        return body;
    }

    // Preamble and file meta information.
    std::string meta() const {
        std::string meta;
        auto meta_elem = [&meta](std::uint16_t element, const char* vr, std::string v, bool long_form) {
            if (v.size() % 2) v.push_back('\0');
            meta += le(0x0002, 2) + le(element, 2) + vr;
            meta += long_form ? std::string(2, '\0') + le(v.size(), 4) : le(v.size(), 2);
            meta += v;
        };
        meta_elem(0x0001, "OB", std::string("\0\1", 2), true);
        meta_elem(0x0002, "UI", "1.2.840.10008.5.1.4.1.1.7", false);
        meta_elem(0x0003, "UI", "1.2.3.4.5.6.7.8.9", false);
        meta_elem(0x0010, "UI", syntax_.uid, false);
        meta_elem(0x0012, "UI", "1.2.3.4", false);
        meta += meta_extra_;
        std::string group_length = le(0x0002, 2) + le(0x0000, 2) + "UL" + le(4, 2) + le(meta.size(), 4);
        return std::string(128, '\0') + "DICM" + group_length + meta;
    }

    std::string ordered(std::uint64_t v, int bytes) const {
        std::string out(static_cast<std::size_t>(bytes), '\0');
        for (int i = 0; i < bytes; ++i) {
            const auto b = static_cast<char>((v >> (8 * i)) & 0xff);
            out[static_cast<std::size_t>(syntax_.big_endian ? bytes - 1 - i : i)] = b;
        }
        return out;
    }

private:
    static std::uint32_t key(std::uint16_t group, std::uint16_t element) {
        return (std::uint32_t{group} << 16) | element;
    }
    static std::string le(std::uint64_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return out;
    }
    std::string tag(std::uint16_t group, std::uint16_t element) const { return ordered(group, 2) + ordered(element, 2); }
    std::string item(const std::string& value) const { return tag(0xfffe, 0xe000) + ordered(value.size(), 4) + value; }
    std::string length_field(const std::string& vr, std::size_t n) const {
        if (!syntax_.explicit_vr) return ordered(n, 4);
        const bool long_form = vr == "OB" || vr == "OW" || vr == "OF" || vr == "OD" || vr == "SQ" || vr == "UN" ||
                               vr == "UT" || vr == "OL";
        return vr + (long_form ? std::string(2, '\0') + ordered(n, 4) : ordered(n, 2));
    }

    DicomSyntax syntax_;
    std::map<std::uint32_t, std::string> body_;
    std::string meta_extra_;
};

// A grayscale image header of `frames` x rows x cols (frames 0: no Number of
// Frames) with `bits` allocated and stored; the pixel data is left to the caller.
inline DicomBytes dicom_image(DicomSyntax syntax, int frames, std::uint16_t rows, std::uint16_t cols, int bits,
                              bool is_signed = false, const char* photometric = "MONOCHROME2") {
    DicomBytes d(syntax);
    d.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    d.text(0x0008, 0x0018, "UI", "1.2.3.4.5.6.7.8.9");
    d.us(0x0028, 0x0002, 1);
    d.text(0x0028, 0x0004, "CS", photometric);
    if (frames > 0) d.text(0x0028, 0x0008, "IS", std::to_string(frames));
    d.us(0x0028, 0x0010, rows);
    d.us(0x0028, 0x0011, cols);
    d.us(0x0028, 0x0100, static_cast<std::uint16_t>(bits));
    d.us(0x0028, 0x0101, static_cast<std::uint16_t>(bits));
    d.us(0x0028, 0x0102, static_cast<std::uint16_t>(bits - 1));
    d.us(0x0028, 0x0103, is_signed ? 1 : 0);
    return d;
}

}  // namespace fileio_test
