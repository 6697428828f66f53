#pragma once
// The readers of each kind of file, run one after another over an input by
// the tests that check every reader of a kind, and what one read gives.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fileio_test_util.h"
#include "quilmo/utils/FileIO.h"

namespace fileio_test {

// The readers of each kind of file: every one is run over an input made for the kind.
using ReadFn = std::function<void(const std::string&)>;

struct Reader {
    const char* name;
    ReadFn read;
};

inline const std::vector<Reader> kDicomReaders = {
    {"read_dicom_file", [](auto& p) { quilmo::utils::FileIO::read_dicom_file(p, false); }},
    {"read_dicom_file as 8-bit", [](auto& p) { quilmo::utils::FileIO::read_dicom_file(p, true); }},
    {"read_curve_dicom_file", [](auto& p) { quilmo::utils::FileIO::read_curve_dicom_file(p); }},
};
inline const std::vector<Reader> kMatReaders = {
    {"read_mat_file", [](auto& p) { quilmo::utils::FileIO::read_mat_file(p); }},
    {"read_mat_oct_file", [](auto& p) { quilmo::utils::FileIO::read_mat_oct_file(p); }},
    {"read_mat_octa_file", [](auto& p) { quilmo::utils::FileIO::read_mat_octa_file(p); }},
    {"read_curve_mat_file", [](auto& p) { quilmo::utils::FileIO::read_curve_mat_file(p); }},
};
inline const std::vector<Reader> kJsonReaders = {{"read_curve_json_file", [](auto& p) { quilmo::utils::FileIO::read_curve_json_file(p); }}};
inline const std::vector<Reader> kQlmReaders = {
    {"read_qlm_file", [](auto& p) { quilmo::utils::FileIO::read_qlm_file(p); }},
    {"read_curve_qlm_file", [](auto& p) { quilmo::utils::FileIO::read_curve_qlm_file(p); }},
};
inline const std::vector<Reader> kRawReaders = {{"read_foct_file", [](auto& p) { quilmo::utils::FileIO::read_foct_file(p); }}};

// Every reader of `kMatReaders` gives `reason` for the file at `p`.
inline void expect_mat_refusal(const std::string& p, const std::string& reason, const std::string& what) {
    for (const auto& reader : kMatReaders)
        EXPECT_EQ(outcome([&] { reader.read(p); }), "Cannot read '" + p + "': " + reason) << what << ", " << reader.name;
}

}  // namespace fileio_test
