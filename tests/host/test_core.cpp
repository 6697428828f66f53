#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <cmath>
#include <limits>

#include "quilmo/Errors.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo/OrderedMap.h"
#include "quilmo/Rounding.h"
#include "quilmo/Value.h"

using namespace quilmo;

TEST(OrderedMap, KeepsInsertionOrderAndPositionOnReplace) {
    OrderedMap<std::string, int> m;
    m.insert_or_assign("z", 1);
    m.insert_or_assign("a", 2);
    m.insert_or_assign("m", 3);
    m.insert_or_assign("a", 20);
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(m.item(1).second, 20);
    EXPECT_TRUE(m.erase("z"));
    EXPECT_EQ(m.item(0).first, "a");
    EXPECT_THROW(m.at("missing"), KeyError);
    EXPECT_EQ(m.size(), 2u);  // at() never inserts
}

TEST(Value, KindsAndTypedAccess) {
    auto arr = make_array(Array::from_shape({2, 3, 4}));
    auto rec = std::make_shared<CurveData>();
    ValueMap wrapped{{"curve", Value(rec)}};
    struct Case {
        Value v;
        const char* kind;
    } cases[] = {{Value(), "null"},        {Value(true), "bool"},      {Value(3), "int"},
                 {Value(2.5), "float"},    {Value("x"), "str"},        {Value(arr), "ndarray"},
                 {Value(rec), "CurveData"}, {Value(ValueList{}), "list"}, {Value(wrapped), "dict"}};
    for (const auto& c : cases) EXPECT_STREQ(c.v.kind_name(), c.kind);
    EXPECT_EQ(Value(3).as_double(), 3.0);
    EXPECT_THROW(Value("x").as_int(), TypeError);
    // Records and volumes are shared, not copied, when a value is copied.
    Value copy = Value(wrapped);
    EXPECT_EQ(copy.as_map().at("curve").as_curve().get(), rec.get());
    EXPECT_EQ(Value(arr).as_array().get(), arr.get());
}

TEST(CurveData, DeepCopySharesNothing) {
    auto rec = std::make_shared<CurveData>();
    rec->curves.insert_or_assign("ILM", Curve::from_shape({2, 3}));
    rec->curves.at("ILM").fill(5.0);
    auto copy = rec->deep_copy();
    copy->curves.at("ILM")(0, 0) = 9.0;
    EXPECT_EQ(rec->curves.at("ILM")(0, 0), 5.0);
    EXPECT_EQ(LAYER_BOUNDARY_KEYS.front(), "PVD");
    EXPECT_EQ(LAYER_BOUNDARY_KEYS.back(), "CHOROID");
}

TEST(Rounding, HalfToEvenAndTruncation) {
    const std::pair<double, double> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, -0.0}, {-1.5, -2},
                                               {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {7.0, 7}};
    for (auto [in, out] : cases) EXPECT_EQ(round_half_even(in), out) << in;
    EXPECT_DOUBLE_EQ(round_half_even(0.125, 2), 0.12);
    EXPECT_DOUBLE_EQ(round_half_even(0.375, 2), 0.38);
    EXPECT_EQ(trunc_to_int(2.9), 2);
    EXPECT_EQ(trunc_to_int(-2.9), -2);
    EXPECT_THROW(trunc_to_int(std::nan("")), std::invalid_argument);
    EXPECT_THROW(trunc_to_int(std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_THROW(trunc_to_int(1e300), std::out_of_range);
}

TEST(Errors, NestedCauseIsDescribed) {
    try {
        try {
            throw KeyError("RPEBM");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("segmentation failed"));
        }
    } catch (const std::exception& e) {
        EXPECT_EQ(describe_exception(e), "segmentation failed: RPEBM");
    }
}

TEST(Logging, CaptureRecordsByCategoryAndGuardCatches) {
    LogCapture capture;
    const auto& log = logger("quilmo_test.Module");
    qCInfo(log, "value %s", "x");
    std::string reported;
    bool ok = guarded(log, "slot", [] { throw std::runtime_error("boom"); },
                      [&](const std::string& m) { reported = m; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(reported, "boom");
    auto infos = capture.records("quilmo_test.Module", QtInfoMsg);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].message, "value x");
    auto warnings = capture.records("quilmo_test.Module", QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "slot failed: boom");
    EXPECT_TRUE(guarded(log, "fine", [] {}));
}
