// Reading speed of a raw volume: read_foct_file on a headerless 400 x 640 x 400
// float32 file, beside `cat file > /dev/null` over the same file in the same run.
// Goal: at least 0.8 of the rate of cat.
// Then the same volume as a MATLAB file (single precision; version 5, and
// version 7.3 compressed as MATLAB saves it by default) and as 16-bit DICOM:
// the seconds of each read and the peak resident memory it added, over the
// float32 bytes of the volume (the library's own buffer plus the volume is the
// least these readers can need; a version 7.3 file is read in a child process,
// whose memory is not counted here).
// Usage: bench_fileio [folder for the scratch files]

#include <matio.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quilmo/Parallel.h"
#include "quilmo/utils/FileIO_dicom.h"
#include "quilmo/utils/FileIO_mat.h"
#include "quilmo/utils/FileIO_raw.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Peak resident memory of this process in bytes, and a fresh start for it.
double peak_resident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    return 0;
}

void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool write_mat(const std::string& path, std::vector<float>& column_major, std::size_t frames, std::size_t rows,
               std::size_t cols, mat_ft version, matio_compression compression) {
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
    if (!mat) return false;
    size_t dims[3] = {frames, rows, cols};
    matvar_t* var = Mat_VarCreate("oct", MAT_C_SINGLE, MAT_T_SINGLE, 3, dims, column_major.data(), MAT_F_DONT_COPY_DATA);
    const bool ok = var && Mat_VarWrite(mat, var, compression) == 0;
    Mat_VarFree(var);
    Mat_Close(mat);
    return ok;
}

bool write_dicom(const std::string& path, const std::vector<Uint16>& pixels, std::size_t frames, std::size_t rows,
                 std::size_t cols) {
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(cols));
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir(argc > 1 ? QString(argv[1]) + "/bench_fileio_XXXXXX" : QDir::tempPath() + "/bench_fileio_XXXXXX");
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder\n");
        return 1;
    }
    const std::string path = dir.filePath("volume.foct").toStdString();
    const std::size_t frames = 400, rows = 640, cols = 400, n = frames * rows * cols;
    {
        std::vector<float> plane(rows * cols);
        for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i % 1021);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        for (std::size_t k = 0; k < frames; ++k) std::fwrite(plane.data(), sizeof(float), plane.size(), f);
        std::fclose(f);
    }
    const double mb = n * sizeof(float) / 1e6;
    std::printf("file: %zu x %zu x %zu float32, %.1f MB, %zu threads\n", frames, rows, cols, mb,
                quilmo::hardware_threads());

    const std::string cat = "cat '" + path + "' > /dev/null";
    for (int round = 1; round <= 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cat.c_str()) != 0) return 1;
        const double cat_s = seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        auto vol = quilmo::utils::FileIO::read_foct_file(path);
        const double read_s = seconds_since(t0);
        if (!vol || vol->size() != n) return 1;

        std::printf("round %d: read_foct_file %8.1f MB/s (%.3f s)   cat %8.1f MB/s (%.3f s)   %.2f of cat's rate"
                    " (goal: at least 0.8)\n",
                    round, mb / read_s, read_s, mb / cat_s, cat_s, cat_s / read_s);
    }

    const std::string mat_path = dir.filePath("volume.mat").toStdString();
    const std::string mat73_path = dir.filePath("volume73.mat").toStdString();
    const std::string dicom_path = dir.filePath("volume.dcm").toStdString();
    {
        std::vector<float> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i % 1021);
        std::vector<Uint16> pixels(n);
        for (std::size_t i = 0; i < n; ++i) pixels[i] = static_cast<Uint16>(i % 60000);
        if (!write_mat(mat_path, values, frames, rows, cols, MAT_FT_MAT5, MAT_COMPRESSION_NONE) ||
            !write_mat(mat73_path, values, frames, rows, cols, MAT_FT_MAT73, MAT_COMPRESSION_ZLIB) ||
            !write_dicom(dicom_path, pixels, frames, rows, cols)) {
            std::fprintf(stderr, "cannot write the scratch files\n");
            return 1;
        }
    }
    const double volume_bytes = n * sizeof(float);
    for (int round = 1; round <= 2; ++round) {
        const std::pair<const char*, std::function<quilmo::ArrayPtr()>> readers[] = {
            {"read_mat_oct_file", [&] { return quilmo::utils::FileIO::read_mat_oct_file(mat_path); }},
            {"read_mat_oct_file (7.3)", [&] { return quilmo::utils::FileIO::read_mat_oct_file(mat73_path); }},
            {"read_dicom_file (16-bit)", [&] { return quilmo::utils::FileIO::read_dicom_file(dicom_path, false); }},
        };
        for (const auto& [name, read] : readers) {
            reset_peak_resident();
            const double before = peak_resident();
            const auto t0 = std::chrono::steady_clock::now();
            quilmo::ArrayPtr vol;
            try {
                vol = read();
            } catch (const std::exception& e) {
                // A read may run into its reader's time limit on a loaded machine: say so, and go on.
                std::printf("round %d: %-25s failed after %.3f s: %s\n", round, name, seconds_since(t0), e.what());
                continue;
            }
            const double read_s = seconds_since(t0);
            if (!vol || vol->size() != n) return 1;
            std::printf("round %d: %-25s %.3f s, peak resident memory grew by %.2f x the volume's float32 bytes\n",
                        round, name, read_s, (peak_resident() - before) / volume_bytes);
        }
    }
    return 0;
}
