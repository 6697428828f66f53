/*
 * Unit tests of the core helpers: OrderedMap's ordering and its lookup index, Value kinds and
 * shared payloads, CurveData's deep copy, half-to-even rounding and checked truncation, nested
 * exception text, and log capture with the guarded() wrapper.
 */
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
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
    // Reassigning "a" changes its value only; it keeps its second place.
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(m.item(1).second, 20);
    EXPECT_TRUE(m.erase("z"));
    EXPECT_EQ(m.item(0).first, "a");
    // at() on a missing key throws KeyError instead of default-constructing an entry.
    EXPECT_THROW(m.at("missing"), KeyError);
    EXPECT_EQ(m.size(), 2u);  // at() never inserts
}

// Large maps look keys up through an index: it must follow every insert,
// replacement, erase and copy, on both sides of the size where it starts.
TEST(OrderedMap, ManyKeysStayInOrderThroughInsertEraseAndCopy) {
    // Sizes 31, 32 and 33 bracket the size where the index starts; 10 and 500 lie below and above
    // it.
    for (int n : {10, 31, 32, 33, 500}) {
        OrderedMap<std::string, int> m;
        std::vector<std::string> order;
        for (int i = 0; i < n; ++i) {
            // 37 shares no factor with any n tried, so (i * 37) % n visits each of 0..n-1 once and
            // gives n distinct keys in scrambled order; for n = 10 the first four are k0, k7, k4,
            // k1.
            const std::string key = "k" + std::to_string((i * 37) % n);
            m.insert_or_assign(key, i);
            order.push_back(key);
        }
        // After order[0] is erased below, this key moves to order[n / 2 - 1], which is where the
        // check for -1 looks.
        m.insert_or_assign(order[n / 2], -1);  // replaced in place
        m[order.back()] += 1000;               // operator[] on an existing key
        EXPECT_TRUE(m.erase(order[0]));
        EXPECT_FALSE(m.erase(order[0]));
        order.erase(order.begin());
        m["new"] = 7;  // appended after the erase
        order.push_back("new");
        const OrderedMap<std::string, int> copy = m;
        const OrderedMap<std::string, int>* maps[] = {&m, &copy};
        for (const auto* map : maps) {
            ASSERT_EQ(map->keys(), order) << n;
            // Matching addresses show the index and the positional list point at the same stored
            // element, even after the erase shifted positions.
            for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(&map->at(order[i]), &map->item(i).second) << n;
            EXPECT_EQ(map->at(order[n / 2 - 1]), -1) << n;
            EXPECT_FALSE(map->contains("k-missing")) << n;
        }
        // clear() must empty the index too, or the old key "new" would still be found.
        m.clear();
        EXPECT_FALSE(m.contains("new"));
        m["again"] = 1;
        EXPECT_EQ(m.keys(), std::vector<std::string>{"again"});
    }
    OrderedMap<QString, int> q;
    // QString keys: "99" is inserted first with 0, and "0" last with 99.
    for (int i = 0; i < 100; ++i) q[QString::number(99 - i)] = i;
    EXPECT_EQ(q.at("0"), 99);
    EXPECT_EQ(q.item(0).first, "99");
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
    // kind_name reports the payload's type, e.g. "ndarray" for arrays and "dict" for maps.
    for (const auto& c : cases) EXPECT_STREQ(c.v.kind_name(), c.kind);
    EXPECT_EQ(Value(3).as_double(), 3.0);
    // as_double widens an int, but as_int does not parse a string: it throws TypeError.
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
    // After deep_copy, writing 9.0 into the copy's curve leaves the original's 5.0 untouched.
    auto copy = rec->deep_copy();
    copy->curves.at("ILM")(0, 0) = 9.0;
    EXPECT_EQ(rec->curves.at("ILM")(0, 0), 5.0);
    EXPECT_EQ(LAYER_BOUNDARY_KEYS.front(), "PVD");
    EXPECT_EQ(LAYER_BOUNDARY_KEYS.back(), "CHOROID");
}

TEST(Rounding, HalfToEvenAndTruncation) {
    // Exact ties go to the even neighbour (0.5 to 0, 2.5 to 2); values just off a tie round
    // normally. EXPECT_EQ treats -0.0 as equal to 0, so the sign of zero is not checked.
    const std::pair<double, double> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, -0.0}, {-1.5, -2},
                                               {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {7.0, 7}};
    for (auto [in, out] : cases) EXPECT_EQ(round_half_even(in), out) << in;
    // 0.125 and 0.375 are exact in binary, so both are true ties at two digits and go to the even
    // last digit: 0.12 and 0.38.
    EXPECT_DOUBLE_EQ(round_half_even(0.125, 2), 0.12);
    EXPECT_DOUBLE_EQ(round_half_even(0.375, 2), 0.38);
    // Truncation goes toward zero for either sign; NaN and infinity are rejected as invalid, and
    // 1e300 as beyond the int range.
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
            // The KeyError becomes the nested cause; describe_exception joins outer and inner
            // messages with ": ".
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
    // On a throw, guarded returns false, hands the exception's message to the reporter and logs a
    // warning "<name> failed: <message>".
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
    // The reporter is optional; a callable that does not throw makes guarded return true.
    EXPECT_TRUE(guarded(log, "fine", [] {}));
}

// A step that gave up because its window is going away is no failure: the
// guard reports nothing and warns of nothing.
TEST(Logging, GuardEndsAnAbandonedStepQuietly) {
    LogCapture capture;
    const auto& log = logger("quilmo_test.Module");
    bool reported = false;
    // An abandoned step still makes guarded return false, so callers can tell it did not complete.
    EXPECT_FALSE(guarded(log, "slot", [] { throw StepAbandoned(); }, [&](const std::string&) { reported = true; }));
    EXPECT_FALSE(reported);
    EXPECT_TRUE(capture.records("quilmo_test.Module", QtWarningMsg).empty());
}
