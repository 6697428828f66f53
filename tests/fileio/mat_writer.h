/*
 * Builds matio variables from a segmentation record and writes them to a file. mat_matrix turns
 * row-major values into MATLAB's column-major layout. mat_record uses it for every numeric field
 * and nests a struct "curves", with one matrix per boundary, inside the 1 x 1 struct "curve"
 * beside the record's other fields. write_mat_record then writes that struct in the chosen file
 * version and compression.
 */
#pragma once
// Writes MATLAB files through matio for the reader tests: segmentation records
// as a struct "curve" (boundaries in MATLAB's column-major order).

#include <matio.h>

#include <cstring>
#include <string>
#include <vector>

#include "quilmo/CurveData.h"

namespace fileio_test {

// A double matrix of rows x cols from row-major values (copied).
inline matvar_t* mat_matrix(const char* name, std::size_t rows, std::size_t cols, const double* row_major) {
    std::vector<double> col_major(rows * cols);
    // Element (r, c) moves from index r * cols + c to r + c * rows; for 2 x 3, (1, 0) moves from
    // index 3 to index 1.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) col_major[r + c * rows] = row_major[r * cols + c];
    size_t dims[2] = {rows, cols};
    return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, col_major.data(), 0);
}

inline matvar_t* mat_text(const char* name, const std::string& s) {
    // Text is stored as a 1 x n character row of UTF-8 bytes.
    size_t dims[2] = {1, s.size()};
    return Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UTF8, 2, dims, const_cast<char*>(s.data()), 0);
}

inline matvar_t* mat_record(const quilmo::CurveData& r) {
    size_t one[2] = {1, 1};
    std::vector<std::string> keys = r.curves.keys();
    // These pointers point into `keys`, which must outlive the struct's creation; the list ends
    // with a null, as the field list below does.
    std::vector<const char*> names;
    for (const auto& k : keys) names.push_back(k.c_str());
    names.push_back(nullptr);
    matvar_t* curves = Mat_VarCreateStruct2("curves", 2, one, names.data());
    for (const auto& [key, c] : r.curves)
        Mat_VarSetStructFieldByName(curves, key.c_str(), 0, mat_matrix(key.c_str(), c.shape()[0], c.shape()[1], c.data()));
    const char* fields[] = {"curves", "volume_size", "permute", "flip", "flatten_offset", "flatten_baseline", nullptr};
    matvar_t* rec = Mat_VarCreateStruct2("curve", 2, one, fields);
    Mat_VarSetStructFieldByName(rec, "curves", 0, curves);
    std::vector<double> vs(r.volume_size.begin(), r.volume_size.end());
    Mat_VarSetStructFieldByName(rec, "volume_size", 0, mat_matrix("volume_size", 1, vs.size(), vs.data()));
    Mat_VarSetStructFieldByName(rec, "permute", 0, mat_text("permute", r.permute));
    Mat_VarSetStructFieldByName(rec, "flip", 0, mat_text("flip", r.flip));
    // A scalar offset becomes a 1 x 1 matrix; a per-A-scan offset keeps its rows x cols shape.
    if (const auto* d = std::get_if<double>(&r.flatten_offset)) {
        Mat_VarSetStructFieldByName(rec, "flatten_offset", 0, mat_matrix("flatten_offset", 1, 1, d));
    } else {
        const auto& m = std::get<xt::xtensor<double, 2>>(r.flatten_offset);
        Mat_VarSetStructFieldByName(rec, "flatten_offset", 0,
                                    mat_matrix("flatten_offset", m.shape()[0], m.shape()[1], m.data()));
    }
    // The baseline is held as a double so that its address can serve as the 1 x 1 matrix's data.
    const double baseline = r.flatten_baseline;
    Mat_VarSetStructFieldByName(rec, "flatten_baseline", 0, mat_matrix("flatten_baseline", 1, 1, &baseline));
    return rec;
}

inline void write_mat_record(const std::string& path, const quilmo::CurveData& r, mat_ft version,
                             matio_compression compression = MAT_COMPRESSION_NONE) {
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
    matvar_t* rec = mat_record(r);
    Mat_VarWrite(mat, rec, compression);
    Mat_VarFree(rec);
    Mat_Close(mat);
}

// A file of one variable "oct": a volume of `dims` (MATLAB's order) holding `value` everywhere.
inline void write_mat_volume(const std::string& path, mat_ft version, std::vector<size_t> dims, double value) {
    // The element count is the product of the dimensions.
    std::size_t n = 1;
    for (size_t d : dims) n *= d;
    std::vector<double> data(n, value);
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
    matvar_t* v = Mat_VarCreate("oct", MAT_C_DOUBLE, MAT_T_DOUBLE, static_cast<int>(dims.size()), dims.data(), data.data(), 0);
    Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE);
    Mat_VarFree(v);
    Mat_Close(mat);
}

}  // namespace fileio_test
