#pragma once
// MATLAB 7.3 files for the reader tests, made through the HDF5 library so that
// their parts can be chosen, and the places in their bytes where a test
// damages them (object headers, attribute messages).

#include <gtest/gtest.h>
#include <hdf5.h>
#include <zlib.h>

#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fileio_test_util.h"

namespace fileio_test::mat73 {

// Lays MATLAB's 7.3 header over the start of the HDF5 user block of the file at `p`.
inline void lay_mat73_header(const std::string& p) {
    std::string bytes = fileio_test::Scratch::read(p);
    std::string header = "MATLAB 7.3 MAT-file, written by a test";
    header.resize(124, ' ');
    header += std::string("\x00\x02IM", 4);
    bytes.replace(0, 128, header);
    QFile f(QString::fromStdString(p));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Where the HDF5 data of a version 7.3 file begins: after MATLAB's header, in a
// user block of 512 bytes.
inline constexpr std::size_t kUserBlock = 512;

inline std::uint32_t le_at(const std::string& bytes, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

inline void put_le(std::string& bytes, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Where in the file the object header of the variable `name` begins.
inline std::size_t header_at(const std::string& path, const char* name) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    H5O_info_t info{};
    EXPECT_GE(H5Oget_info_by_name2(file, name, &info, H5O_INFO_BASIC, H5P_DEFAULT), 0) << name;
    H5Fclose(file);
    return kUserBlock + info.addr;
}

// A message of a version 1 object header: its type, and where its data lies.
struct HeaderMessage {
    unsigned type;
    std::size_t at;
    std::size_t size;
};

// The messages of a version 1 object header: after a prefix of 16 bytes, each
// message's type (2 bytes), size (2), flags and 3 reserved bytes, then its
// data; a continuation message (0x10) gives where more messages lie.
inline std::vector<HeaderMessage> header_messages(const std::string& bytes, std::size_t header) {
    EXPECT_EQ(bytes[header], 1) << "not a version 1 object header";
    std::vector<HeaderMessage> out;
    std::vector<std::pair<std::size_t, std::size_t>> chunks = {{header + 16, le_at(bytes, header + 8, 4)}};
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const std::size_t end = chunks[c].first + chunks[c].second;
        for (std::size_t at = chunks[c].first; at + 8 <= end; at += 8 + out.back().size) {
            out.push_back({le_at(bytes, at, 2), at + 8, le_at(bytes, at + 2, 2)});
            if (out.back().type == 0x10)
                chunks.emplace_back(kUserBlock + le_at(bytes, at + 8, 4), le_at(bytes, at + 16, 4));
        }
    }
    return out;
}

// Where the data of the attribute message `name` of the header lies: a
// version 1 attribute holds its name, datatype and dataspace, each padded to 8
// bytes, after 8 bytes that give their sizes.
struct AttributeParts {
    std::size_t datatype;
    std::size_t data;
};
inline AttributeParts attribute_parts(const std::string& bytes, std::size_t header, const std::string& name) {
    for (const HeaderMessage& m : header_messages(bytes, header)) {
        if (m.type != 0x0c || bytes.compare(m.at + 8, name.size() + 1, name.c_str(), name.size() + 1) != 0) continue;
        auto pad8 = [](std::size_t n) { return (n + 7) / 8 * 8; };
        const std::size_t datatype = m.at + 8 + pad8(le_at(bytes, m.at + 2, 2));
        return {datatype, datatype + pad8(le_at(bytes, m.at + 4, 2)) + pad8(le_at(bytes, m.at + 6, 2))};
    }
    ADD_FAILURE() << "no attribute " << name;
    return {0, 0};
}

// The field names of the struct `object`, as MATLAB lists them: texts of
// variable length in the attribute 'MATLAB_fields'.
inline void set_matlab_fields(hid_t object, const std::vector<std::string>& names) {
    const hid_t type = H5Tvlen_create(H5T_NATIVE_CHAR);
    const hsize_t n = names.size();
    const hid_t space = H5Screate_simple(1, &n, nullptr);
    std::vector<hvl_t> texts;
    for (const std::string& name : names) texts.push_back({name.size(), const_cast<char*>(name.data())});
    const hid_t a = H5Acreate2(object, "MATLAB_fields", type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(a, type, texts.data());
    H5Aclose(a);
    H5Sclose(space);
    H5Tclose(type);
}

// A version 7.3 file laid out as MATLAB lays it out, made through the HDF5
// library so that its parts can be chosen: datasets of the root group, each
// with its MATLAB class and what else it is given.
class Mat73File {
public:
    explicit Mat73File(std::string path) : path_(std::move(path)) {
        const hid_t create = H5Pcreate(H5P_FILE_CREATE);
        H5Pset_userblock(create, kUserBlock);
        file_ = H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, create, H5P_DEFAULT);
        H5Pclose(create);
    }

    // A dataset of `type` whose HDF5 dimensions (MATLAB's, reversed) are
    // `dims`, holding `data` unless it is null; chunked and deflated when
    // `chunk` gives the chunk's dimensions. Of the MATLAB class `cls` unless
    // it is null.
    Mat73File& dataset(const char* name, const char* cls, hid_t type, const std::vector<hsize_t>& dims,
                       const void* data, const std::vector<hsize_t>& chunk = {}) {
        return laid_out(name, cls, type, dims, {}, data, [&](hid_t create) {
            if (chunk.empty()) return;
            H5Pset_chunk(create, static_cast<int>(chunk.size()), chunk.data());
            H5Pset_deflate(create, 6);
        });
    }
    // As `dataset`, its dataspace of the maximum dimensions `most` (unless
    // empty) and its storage as `layout` sets it in the creation list.
    Mat73File& laid_out(const char* name, const char* cls, hid_t type, const std::vector<hsize_t>& dims,
                        const std::vector<hsize_t>& most, const void* data, const std::function<void(hid_t)>& layout) {
        const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), most.empty() ? nullptr : most.data());
        const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
        layout(create);
        last_ = H5Dcreate2(file_, name, type, space, H5P_DEFAULT, create, H5P_DEFAULT);
        EXPECT_GE(last_, 0) << name;
        if (data) H5Dwrite(last_, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
        H5Pclose(create);
        H5Sclose(space);
        if (cls) text("MATLAB_class", cls);
        open_.push_back(last_);
        return *this;
    }
    // A group (a struct, or MATLAB's "#refs#" of the objects that cells and
    // struct arrays refer to), of the MATLAB class `cls` unless it is null.
    // Later parts may lie in it ("s/a").
    Mat73File& group(const char* name, const char* cls = nullptr) {
        last_ = H5Gcreate2(file_, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        EXPECT_GE(last_, 0) << name;
        if (cls) text("MATLAB_class", cls);
        open_.push_back(last_);
        return *this;
    }
    // A dataset of references to the objects at `targets` (paths in the file),
    // as a cell (`cls` "cell") or a field of a struct array (`cls` null) keeps
    // its elements.
    Mat73File& references(const char* name, const char* cls, const std::vector<hsize_t>& dims,
                          const std::vector<std::string>& targets) {
        std::map<std::string, hobj_ref_t> made;  // a million references to one object are made once
        std::vector<hobj_ref_t> refs;
        for (const std::string& target : targets) {
            auto it = made.find(target);
            if (it == made.end()) {
                it = made.emplace(target, hobj_ref_t{}).first;
                EXPECT_GE(H5Rcreate(&it->second, file_, target.c_str(), H5R_OBJECT, -1), 0) << target;
            }
            refs.push_back(it->second);
        }
        return dataset(name, cls, H5T_STD_REF_OBJ, dims, refs.data());
    }
    // The last group's field names (see set_matlab_fields).
    Mat73File& fields(const std::vector<std::string>& names) {
        set_matlab_fields(last_, names);
        return *this;
    }
    // A link `name` to the object `object` of the file `file`.
    Mat73File& external_link(const char* name, const std::string& file, const char* object) {
        EXPECT_GE(H5Lcreate_external(file.c_str(), object, file_, name, H5P_DEFAULT, H5P_DEFAULT), 0) << name;
        return *this;
    }
    // A link `name` to whatever object the path `target` names.
    Mat73File& soft_link(const char* name, const char* target) {
        EXPECT_GE(H5Lcreate_soft(target, file_, name, H5P_DEFAULT, H5P_DEFAULT), 0) << name;
        return *this;
    }
    // A text attribute of the last object.
    Mat73File& text(const char* name, const std::string& value) {
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, value.size());
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(last_, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, type, value.data());
        H5Aclose(a);
        H5Sclose(space);
        H5Tclose(type);
        return *this;
    }
    // An integer attribute of the last object: scalar when it holds one value.
    Mat73File& numbers(const char* name, const std::vector<int>& values) {
        const hsize_t n = values.size();
        const hid_t space = n == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
        const hid_t a = H5Acreate2(last_, name, H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_INT, values.data());
        H5Aclose(a);
        H5Sclose(space);
        return *this;
    }
    // The stored bytes of the last dataset's chunk at `offset`, as given.
    Mat73File& chunk(const std::vector<hsize_t>& offset, const std::string& stored) {
        EXPECT_GE(H5Dwrite_chunk(last_, H5P_DEFAULT, 0, offset.data(), stored.size(), stored.data()), 0);
        return *this;
    }

    // Closes the file and lays MATLAB's header over the start of its user block.
    std::string finish() {
        for (hid_t d : open_) H5Oclose(d);
        H5Fclose(file_);
        lay_mat73_header(path_);
        return path_;
    }

private:
    std::string path_;
    hid_t file_ = -1;
    hid_t last_ = -1;
    std::vector<hid_t> open_;
};

inline std::string zlib(const std::string& data) {
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(n);
    return out;
}

inline std::string doubles_of(const std::vector<double>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 8); }

}  // namespace fileio_test::mat73
