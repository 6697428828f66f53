// Benchmark of the model file manager: reassembly plus verification of a chunk
// set made in a temporary folder, beside `md5sum` over the same bytes in the
// same run. Prints figures; it is not a test.
//
// Usage: bench_voskar [total MB (default 200)] [chunks (default 8)] [rounds (default 3)]
// MB = 10^6 bytes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Voskar.h"

namespace fs = std::filesystem;

namespace {

// Wall time in seconds on the steady clock, which a change of the system clock cannot skew.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pseudo-random bytes, fast enough that making the set costs little.
std::string make_bytes(std::size_t size, std::uint64_t seed) {
    // Xorshift: each step mixes the 64-bit state with shifts of 13, 7 and 17 and stores it as the
    // next 8 bytes. Only whole words are written, so the last size % 8 bytes stay zero.
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&out[i], &x, 8);
    }
    return out;
}

// Runs `fn` with standard output sent to /dev/null.
template <typename Fn>
auto quietly(Fn fn) {
    // The first flush sends text already buffered to the real output. dup keeps descriptor 1 so
    // that dup2 can restore it, and the second flush sends fn's leftover text to /dev/null.
    // std::cerr is untouched.
    std::cout.flush();
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto result = fn();
    std::cout.flush();
    dup2(saved, 1);
    close(saved);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // stoul and stoi throw on an argument that is not a number.
    const std::size_t total_mb = argc > 1 ? std::stoul(argv[1]) : 200;
    const std::size_t chunk_count = argc > 2 ? std::stoul(argv[2]) : 8;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    const std::size_t total = total_mb * 1000000;

    // mkdtemp rewrites the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/bench-voskar-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    const fs::path package = root / "package";
    const fs::path chunks = package / "model" / "chunks";
    fs::create_directories(chunks);
    voskar::ModelFileManager::reset_for_tests(package, root / "cache");
    auto& manager = voskar::ModelFileManager::instance();

    // The chunk set and its metadata.
    nlohmann::json entries = nlohmann::json::array();
    // Ceiling division: 200 MB in 8 chunks gives 25,000,000 bytes each. The loop stops when
    // nothing is left, so 10 bytes in 6 chunks gives size 2 and only five chunks; total_chunks
    // therefore comes from entries.size().
    const std::size_t chunk_size = (total + chunk_count - 1) / chunk_count;
    {
        // The chunks concatenated in order, for the whole-file digest; the block closes it before
        // that digest is taken.
        std::ofstream whole(root / "whole.bin", std::ios::binary);
        for (std::size_t i = 0, left = total; left > 0; ++i) {
            const std::size_t size = std::min(chunk_size, left);
            const std::string bytes = make_bytes(size, i + 1);
            const std::string name = "layersegmodel.part" + std::to_string(i);
            // The temporary stream closes at the end of the statement, so the chunk is complete
            // before its digest is computed.
            std::ofstream(chunks / name, std::ios::binary) << bytes;
            whole << bytes;
            entries.push_back({{"filename", name}, {"md5", voskar::ModelFileManager::_calculate_md5(chunks / name)}});
            left -= size;
        }
    }
    const nlohmann::json metadata = {{"original_filename", "layersegmodel.enc"},
                                     {"original_size", total},
                                     {"original_md5", voskar::ModelFileManager::_calculate_md5(root / "whole.bin")},
                                     {"total_chunks", entries.size()},
                                     {"chunks", entries}};
    std::ofstream(manager.metadata_file) << metadata.dump(2);
    fs::remove(root / "whole.bin");

    // Warm the page cache, then time whole requests that find no model file
    // and rebuild it from the package chunks, and md5sum over the result.
    if (!quietly([&] { return manager.reassemble_model_file(false, false); })) {
        std::cerr << "reassembly failed\n";
        return 1;
    }
    const std::string md5sum = "md5sum '" + manager.model_file.string() + "' > /dev/null";
    // Each figure keeps the fastest round.
    double best_reassembly = 1e30, best_md5sum = 1e30, best_digest = 1e30;
    for (int r = 0; r < rounds; ++r) {
        fs::remove(manager.model_file);
        auto start = std::chrono::steady_clock::now();
        const bool ok = quietly([&] { return manager.reassemble_model_file(false, false); });
        best_reassembly = std::min(best_reassembly, seconds_since(start));
        if (!ok) {
            std::cerr << "reassembly failed\n";
            return 1;
        }
        start = std::chrono::steady_clock::now();
        if (std::system(md5sum.c_str()) != 0) {
            std::cerr << "md5sum failed\n";
            return 1;
        }
        best_md5sum = std::min(best_md5sum, seconds_since(start));
        start = std::chrono::steady_clock::now();
        // The digest is discarded; only the time of the library's one-file MD5 is wanted.
        voskar::ModelFileManager::_calculate_md5(manager.model_file);
        best_digest = std::min(best_digest, seconds_since(start));
    }

    const double mb = static_cast<double>(total) / 1e6;
    const double reassembly_rate = mb / best_reassembly;
    const double md5sum_rate = mb / best_md5sum;
    std::printf("bench_voskar: %zu MB in %zu chunks, best of %d rounds, %u hardware threads\n", total_mb,
                entries.size(), rounds, std::thread::hardware_concurrency());
    std::printf("  reassembly + verification : %8.1f MB/s  (%.3f s)\n", reassembly_rate, best_reassembly);
    std::printf("  md5sum, same bytes        : %8.1f MB/s  (%.3f s)\n", md5sum_rate, best_md5sum);
    std::printf("  _calculate_md5, one file  : %8.1f MB/s  (%.3f s)\n", mb / best_digest, best_digest);
    // The reassembly rate divided by md5sum's rate over the same bytes.
    std::printf("  ratio to md5sum           : %8.2f  (goal >= 0.80)\n", reassembly_rate / md5sum_rate);

    // The error_code overload leaves a failed cleanup silent, and the exit status stays 0.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
