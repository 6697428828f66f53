// A parse run in a child process: its value comes back whole, its failure with
// its message, and its crash as the read error, with the host process intact.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "FileIO_contained.h"
#include "fileio_test_util.h"
#include "quilmo/Errors.h"

using namespace quilmo;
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

TEST(ContainedParse, AHangIsEndedAndReported) {
    Scratch s;
    const std::string p = s.write("any.bin", "x");
    const std::string hang = failure_of([]() -> Value {
        for (;;) ::pause();
    }, p);
    EXPECT_EQ(hang.rfind("Cannot read '" + p + "': its test reader took longer than ", 0), 0u) << hang;
}
