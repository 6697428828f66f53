#pragma once
// The file that carries prepared training volumes from the generator
// (quilmo_make_training_set, built on the host routines) to the trainer
// (quilmo_train_model, built on libtorch). The two run as separate programs so
// that the trainer never loads the host's libraries.
//
// Layout, all integers little-endian uint32, all samples float32:
//   magic "QLMTSET1"
//   volume count V
//   V times:
//     frames F, rows H (the cropped depth), columns W
//     F*H*W intensities in 0..1, frame by frame, row by row
//     F*14*W boundary rows of the cropped volume: for frame f and boundary k,
//       W values, the generator's true row minus the crop's top row

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace trainingset {

inline constexpr std::array<char, 8> kMagic = {'Q', 'L', 'M', 'T', 'S', 'E', 'T', '1'};
inline constexpr std::size_t kBoundaries = 14;

struct Volume {
    std::uint32_t frames = 0, rows = 0, columns = 0;
    std::vector<float> intensity;   // frames x rows x columns
    std::vector<float> boundaries;  // frames x 14 x columns, rows of the crop
};

inline void write_u32(std::ostream& out, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

inline std::uint32_t read_u32(std::istream& in) {
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    if (!in) throw std::runtime_error("training set: file ends early");
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

inline void write_floats(std::ostream& out, const std::vector<float>& v) {
    static_assert(sizeof(float) == 4);
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
}

inline void read_floats(std::istream& in, std::vector<float>& v, std::size_t n) {
    v.resize(n);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * 4));
    if (!in) throw std::runtime_error("training set: file ends early");
}

inline void save(const std::vector<Volume>& volumes, const std::string& path) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("training set: cannot write " + tmp);
        out.write(kMagic.data(), kMagic.size());
        write_u32(out, static_cast<std::uint32_t>(volumes.size()));
        for (const auto& v : volumes) {
            write_u32(out, v.frames);
            write_u32(out, v.rows);
            write_u32(out, v.columns);
            write_floats(out, v.intensity);
            write_floats(out, v.boundaries);
        }
        if (!out) throw std::runtime_error("training set: write failed for " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("training set: cannot rename to " + path);
}

inline std::vector<Volume> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("training set: cannot open " + path);
    std::array<char, 8> magic{};
    in.read(magic.data(), magic.size());
    if (!in || magic != kMagic) throw std::runtime_error("training set: " + path + " is not a training set file");
    std::vector<Volume> volumes(read_u32(in));
    for (auto& v : volumes) {
        v.frames = read_u32(in);
        v.rows = read_u32(in);
        v.columns = read_u32(in);
        read_floats(in, v.intensity, std::size_t(v.frames) * v.rows * v.columns);
        read_floats(in, v.boundaries, std::size_t(v.frames) * kBoundaries * v.columns);
    }
    return volumes;
}

}  // namespace trainingset
