// A parse run in a child process: its value comes back whole, its failure with
// its message, and its crash as the read error, with the host process intact.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileIO_contained.h"
#include "fileio_test_util.h"
#include "quilmo/Errors.h"

using namespace quilmo;
using quilmo::utils::FileIO::detail::allow_time_for;
using quilmo::utils::FileIO::detail::run_contained;
using fileio_test::Scratch;

namespace {

std::string failure_of(const std::function<Value()>& parse, const std::string& path) {
    try {
        run_contained(path, "its test reader", parse);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

}  // namespace

TEST(ContainedParse, ValueComesBackWhole) {
    Scratch s;
    const std::string p = s.write("any.bin", "x");
    Array a = Array::from_shape({2, 3});
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<float>(i) - 2.5f;
    auto rec = std::make_shared<CurveData>(fileio_test::sample_record());
    const Value back = run_contained(p, "its test reader", [&] {
        return Value(ValueMap{{"a", Value(make_array(a))}, {"r", Value(rec)}, {"t", Value("text")}});
    });
    EXPECT_EQ(back.as_map().keys(), (std::vector<std::string>{"a", "r", "t"}));
    EXPECT_EQ(*back.as_map().at("a").as_array(), a);
    fileio_test::expect_same_record(*back.as_map().at("r").as_curve(), *rec);
    EXPECT_TRUE(run_contained(p, "its test reader", [] { return Value(); }).is_null());
}

TEST(ContainedParse, FailuresAndCrashesBecomeReadErrors) {
    Scratch s;
    const std::string p = s.write("any.bin", "x");
    EXPECT_EQ(failure_of([&]() -> Value { throw std::runtime_error("Cannot read 'x': its own reason"); }, p),
              "Cannot read 'x': its own reason");
    EXPECT_THROW(run_contained(p, "its test reader", []() -> Value { throw FileNotFoundError("No such file: 'y'"); }),
                 FileNotFoundError);
    const std::string head = "Cannot read '" + p + "': its test reader ";
    EXPECT_EQ(failure_of([]() -> Value { std::abort(); }, p).rfind(head + "crashed (", 0), 0u);
    // A memory fault: a sanitizer build reports it and exits instead of dying on the signal.
    const std::string segv = failure_of([]() -> Value { std::raise(SIGSEGV); return {}; }, p);
    EXPECT_EQ(segv.rfind(head, 0), 0u) << segv;
    EXPECT_EQ(failure_of([]() -> Value { std::_Exit(3); }, p),
              "Cannot read '" + p + "': its test reader stopped without an answer (exit status 3)");
}

// A hang is ended, also when the parse asks for time for more data than its
// file can decode to: the file bounds what it is given.
TEST(ContainedParse, AHangIsEndedAndReported) {
    Scratch s;
    const std::string p = s.write("any.bin", "x");
    const std::string hang = failure_of([]() -> Value {
        allow_time_for(std::uint64_t{1} << 60);
        for (;;) ::pause();
    }, p);
    const std::string head = "Cannot read '" + p + "': its test reader took longer than ";
    ASSERT_EQ(hang.rfind(head, 0), 0u) << hang;
    // The time of a file of one byte, whose least room for decoded data
    // (64 MiB) is some seconds more.
    const int seconds = std::atoi(hang.c_str() + head.size());
    EXPECT_GE(seconds, 10) << hang;
    EXPECT_LE(seconds, 20) << hang;
    EXPECT_EQ(hang.substr(hang.find(" s;")), " s; the file may be damaged");
}

// A file that compresses well decodes to far more than its size suggests: a
// parse that says how much it decodes is given time for it beyond the time
// the file's size allows (10 s for a file of 1 MiB; 200 MiB more data: 25 s
// more).
TEST(ContainedParse, AParseIsGivenTimeForTheDataItDecodes) {
    Scratch s;
    const std::string p = s.write("compressed.bin", std::string(std::size_t{1} << 20, 'x'));
    std::string result;
    try {
        const Value v = run_contained(p, "its test reader", []() -> Value {
            allow_time_for(std::uint64_t{200} << 20);
            ::sleep(12);
            return Value(7.0);
        });
        result = v.is_double() ? std::to_string(v.as_double()) : "another value";
    } catch (const std::exception& e) {
        result = e.what();
    }
    EXPECT_EQ(result, std::to_string(7.0));
}

namespace {

// The process's address space now, in bytes.
std::uint64_t address_space() {
    std::uint64_t kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmSize:", 7) == 0) kib = std::strtoull(line + 7, nullptr, 10);
        std::fclose(f);
    }
    return kib * 1024;
}

}  // namespace

// The child's address space is limited to what it has plus room for what the
// file can decode to (a small file: 4 x 64 MiB, and 2 GiB for the libraries):
// the limit it really runs under, read in the child, and an allocation beyond
// it failing there with the reader's error.
TEST(ContainedParse, TheChildRunsUnderAFiniteMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds reserve vast address ranges; their children run under the time limit only";
#endif
    Scratch s;
    const std::string p = s.write("any.bin", "x");
    const Value seen = run_contained(p, "its test reader", [] {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const bool finite = limit.rlim_cur != RLIM_INFINITY;
        return Value(ValueMap{{"finite", Value(finite)},
                              {"room", Value(finite ? static_cast<double>(limit.rlim_cur) - static_cast<double>(address_space()) : 0.0)}});
    });
    ASSERT_TRUE(seen.as_map().at("finite").as_bool());
    const double room = seen.as_map().at("room").as_double();
    constexpr double kMiB = 1024.0 * 1024.0;
    EXPECT_GT(room, 2048 * kMiB) << room / kMiB << " MiB";
    EXPECT_LT(room, (2048 + 4 * 64 + 64) * kMiB) << room / kMiB << " MiB";

    const std::string failure = failure_of([]() -> Value {
        void* p = std::malloc(std::size_t{4} << 30);  // never touched: costs nothing where no limit holds
        const bool got = p != nullptr;
        std::free(p);
        if (!got) throw std::bad_alloc();
        return Value("allocated");
    }, p);
    EXPECT_EQ(failure, "Cannot read '" + p + "': there is not enough memory to hold its contents");
}
