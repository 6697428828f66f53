// The raw device volume kinds: header layout, headerless common sizes.

#include <gtest/gtest.h>

#include <QFile>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fileio_test_util.h"
#include "quilmo/utils/FileIO.h"

using namespace quilmo;
namespace FileIO = quilmo::utils::FileIO;
using fileio_test::Scratch;

namespace {

template <typename T>
void append(std::string& out, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

std::string header(std::uint16_t type, std::uint32_t f, std::uint32_t r, std::uint32_t c, std::uint16_t version = 1) {
    std::string h = "QRAW";
    append(h, version);
    append(h, type);
    append(h, f);
    append(h, r);
    append(h, c);
    append<std::uint32_t>(h, 0);
    return h;
}

// Element i of a volume of element type T: i % 251 for 8-bit elements; for
// wider ones a value that uses the high byte too (i * 1031 % 65521), so a
// reader that keeps only part of an element cannot pass.
template <typename T>
float sample(std::size_t i) {
    return static_cast<float>(sizeof(T) == 1 ? i % 251 : i * 1031 % 65521);
}

template <typename T>
std::string elements(std::size_t n) {
    std::string out;
    out.reserve(n * sizeof(T));
    for (std::size_t i = 0; i < n; ++i) append(out, static_cast<T>(sample<T>(i)));
    return out;
}

void expect_ramp(const Array& a, std::vector<std::size_t> shape, float (*value)(std::size_t) = sample<std::uint8_t>) {
    ASSERT_EQ(std::vector<std::size_t>(a.shape().begin(), a.shape().end()), shape);
    const std::size_t step = a.size() > 1000 ? 97 : 1;
    for (std::size_t i = 0; i < a.size(); i += step) ASSERT_EQ(a.data()[i], value(i)) << i;
    EXPECT_EQ(a.data()[a.size() - 1], value(a.size() - 1));
}

}  // namespace

TEST(RawFile, HeaderGivesShapeAndElementTypeForEveryKind) {
    Scratch s;
    using Reader = std::function<ArrayPtr(const std::string&)>;
    struct Case {
        const char* name;
        Reader read;
        std::uint16_t type;
        std::string data;
        float (*value)(std::size_t);
    } cases[] = {
        {"a.foct", FileIO::read_foct_file, 3, elements<float>(2 * 3 * 5), sample<float>},
        {"a.oct", FileIO::read_foct_file, 1, elements<std::uint8_t>(2 * 3 * 5), sample<std::uint8_t>},
        {"a.ioct", FileIO::read_ioct_file, 2, elements<std::uint16_t>(2 * 3 * 5), sample<std::uint16_t>},
        {"a.ssada", FileIO::read_ssada_file, 3, elements<float>(2 * 3 * 5), sample<float>},
        {"a.octa", FileIO::read_octa_file, 2, elements<std::uint16_t>(2 * 3 * 5), sample<std::uint16_t>},
    };
    for (const auto& c : cases) {
        const auto p = s.write(c.name, header(c.type, 2, 3, 5) + c.data);
        auto vol = c.read(p);
        ASSERT_TRUE(vol) << c.name;
        expect_ramp(*vol, {2, 3, 5}, c.value);
    }
}

TEST(RawFile, ALargeVolumeReadInPartsKeepsEveryElementInPlace) {
    Scratch s;
    // Tens of megabytes: read in parts by several threads.
    const std::uint32_t f = 60, r = 256, c = 512;
    const std::size_t n = std::size_t(f) * r * c;
    const struct {
        const char* name;
        std::uint16_t type;
        std::string data;
        float (*value)(std::size_t);
    } cases[] = {{"big.foct", 3, elements<float>(n), sample<float>},
                 {"big.ioct", 2, elements<std::uint16_t>(n), sample<std::uint16_t>},
                 {"big.octa", 1, elements<std::uint8_t>(n), sample<std::uint8_t>}};
    for (const auto& c2 : cases) {
        auto vol = FileIO::read_foct_file(s.write(c2.name, header(c2.type, f, r, c) + c2.data));
        ASSERT_TRUE(vol) << c2.name;
        expect_ramp(*vol, {f, r, c}, c2.value);
    }
}

TEST(RawFile, HeaderlessFileOfACommonScanSizeUsesTheKindsElementType) {
    Scratch s;
    // 200 x 1024 x 200 in the 8-bit type of .octa.
    const auto p = s.write("scan.octa", elements<std::uint8_t>(200u * 1024u * 200u));
    auto vol = FileIO::read_octa_file(p);
    ASSERT_TRUE(vol);
    expect_ramp(*vol, {200, 1024, 200});
}

namespace {

// In a child process limited to 1 GiB of address space: reads `p` and exits 0
// when the reader raised its own error, naming the file.
[[noreturn]] void read_with_little_memory(const std::string& p) {
    const rlim_t gib = rlim_t{1} << 30;
    const rlimit limit{gib, gib};
    setrlimit(RLIMIT_AS, &limit);
    try {
        FileIO::read_foct_file(p);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(std::string(e.what()).rfind("Cannot read '" + p + "': ", 0) == 0 ? 0 : 1);
    }
    std::_Exit(2);
}

}  // namespace

// A valid file whose volume does not fit in the memory the process may take:
// the reader's error, not an out-of-memory exception, reaches the caller.
TEST(RawFile, AVolumeLargerThanTheMemoryThereIsIsAReadError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process instead of failing an allocation";
#else
    Scratch s;
    const std::string p = s.write("big.foct", header(3, 2, 16384, 16384));
    // 2 GiB of data that takes no room on disk: the file is sparse.
    ASSERT_TRUE(QFile(QString::fromStdString(p)).resize(24 + (std::int64_t{2} << 30)));
    EXPECT_EXIT(read_with_little_memory(p), ::testing::ExitedWithCode(0), "not enough memory");
#endif
}
