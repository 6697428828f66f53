// Work split over threads, and the storage of large arrays.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "quilmo/Array.h"
#include "quilmo/Parallel.h"

using namespace quilmo;

TEST(ParallelFor, CoversEveryIndexOnceInDisjointRanges) {
    struct Case {
        std::size_t count, min_per_thread, max_threads;
    } cases[] = {{0, 1, 0}, {1, 1, 0}, {7, 1, 0}, {1000, 10, 0}, {1000, 10, 3}, {1000, 5000, 0}, {100003, 1, 0}};
    for (const auto& c : cases) {
        std::vector<int> seen(c.count, 0);
        std::mutex m;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        parallel_for(c.count, c.min_per_thread,
                     [&](std::size_t b, std::size_t e) {
                         for (std::size_t i = b; i < e; ++i) ++seen[i];
                         std::lock_guard<std::mutex> lock(m);
                         ranges.emplace_back(b, e);
                     },
                     c.max_threads);
        for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[i], 1) << c.count << " at " << i;
        if (c.count == 0) {
            EXPECT_TRUE(ranges.empty());
        }
        const std::size_t limit = c.max_threads ? c.max_threads : hardware_threads();
        EXPECT_LE(ranges.size(), std::max<std::size_t>(1, limit)) << c.count;
        if (ranges.size() > 1) {
            for (const auto& [b, e] : ranges) EXPECT_GE(e - b, c.min_per_thread) << c.count;
        }
    }
}

TEST(ParallelFor, RethrowsAFailureAfterEveryRangeFinished) {
    std::atomic<std::size_t> done{0};
    EXPECT_THROW(parallel_for(64, 1,
                              [&](std::size_t b, std::size_t e) {
                                  if (b == 0) throw std::runtime_error("range failed");
                                  done += e - b;
                              }),
                 std::runtime_error);
    // Every range but the failing one ran to its end before the call returned.
    const std::size_t first = hardware_threads() > 1 ? 64 / std::min<std::size_t>(hardware_threads(), 64) : 64;
    EXPECT_EQ(done.load(), 64 - first);
}

TEST(ParallelFor, NestedCallsStayOnTheWorkerThread) {
    std::mutex m;
    std::vector<std::pair<std::thread::id, std::thread::id>> inner;  // outer worker, inner thread
    parallel_for(hardware_threads() * 2, 1, [&](std::size_t, std::size_t) {
        const auto outer = std::this_thread::get_id();
        parallel_for(1000, 1, [&](std::size_t, std::size_t) {
            std::lock_guard<std::mutex> lock(m);
            inner.emplace_back(outer, std::this_thread::get_id());
        });
    });
    ASSERT_FALSE(inner.empty());
    for (const auto& [outer, in] : inner) EXPECT_EQ(outer, in);
}

TEST(ParallelFor, EveryCallFromOneThreadSpreadsOverTheCores) {
    if (hardware_threads() < 2) GTEST_SKIP() << "one core: every call runs on the calling thread";
    const std::size_t threads = std::min<std::size_t>(hardware_threads(), 4);
    // The calling thread takes part in every call; whatever marks it while it
    // does must not keep its later calls to itself, also after a failure.
    auto threadsUsed = [&](bool fail) {
        std::mutex m;
        std::set<std::thread::id> ids;
        try {
            parallel_for(threads * 8, 1,
                         [&](std::size_t b, std::size_t) {
                             {
                                 std::lock_guard<std::mutex> lock(m);
                                 ids.insert(std::this_thread::get_id());
                             }
                             if (fail && b == 0) throw std::runtime_error("range failed");
                         },
                         threads);
        } catch (const std::runtime_error&) {
        }
        return ids.size();
    };
    for (const bool fail : {false, false, true, false}) EXPECT_EQ(threadsUsed(fail), threads) << "failing: " << fail;
}

namespace {

// A hand-out position like std::atomic<std::size_t>, whose read waits (up to
// two seconds) until another thread has read the same value: a hand-out that
// reads the position and writes it back in two steps then gives that item to
// both threads, on every run rather than on a rare unlucky one. Its one-step
// operations leave no moment between reading and writing, and wait for nothing.
class WideningCounter {
public:
    explicit WideningCounter(std::size_t value) : value_(value) {}
    std::size_t fetch_add(std::size_t n) { return value_.fetch_add(n); }
    std::size_t operator++(int) { return value_.fetch_add(1); }
    std::size_t load() { return widened(value_.load()); }
    operator std::size_t() { return load(); }
    void store(std::size_t value) { value_.store(value); }
    WideningCounter& operator=(std::size_t value) {
        store(value);
        return *this;
    }
    bool compare_exchange_weak(std::size_t& expected, std::size_t desired) {
        return value_.compare_exchange_weak(expected, desired);
    }
    bool compare_exchange_strong(std::size_t& expected, std::size_t desired) {
        return value_.compare_exchange_strong(expected, desired);
    }

private:
    std::size_t widened(std::size_t seen) {
        std::unique_lock<std::mutex> lock(m_);
        const int readers = ++readers_[seen];
        if (readers == 2) paired_.notify_all();
        paired_.wait_for(lock, std::chrono::seconds(2), [&] { return readers_[seen] >= 2; });
        return seen;
    }

    std::atomic<std::size_t> value_;
    std::mutex m_;
    std::condition_variable paired_;
    std::map<std::size_t, int> readers_;  // threads that read each value
};

// How often each item of `items` was handed out to `threads` threads that all
// start at once and take items until there are none; every thread asks once
// more after that and must get none.
template <class Counter>
std::vector<int> handOutCounts(std::size_t items, std::size_t threads) {
    ItemHandOut<Counter> handOut(items);
    std::vector<std::vector<std::size_t>> taken(threads);
    std::atomic<int> askedAfterEnd{0};
    std::latch start(static_cast<std::ptrdiff_t>(threads));
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            while (const std::optional<std::size_t> item = handOut.next()) taken[t].push_back(*item);
            if (!handOut.next()) ++askedAfterEnd;
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(askedAfterEnd.load(), static_cast<int>(threads)) << "an item was handed out after the end";
    std::vector<int> counts(items, 0);
    for (const auto& mine : taken)
        for (const std::size_t item : mine) {
            if (item >= items) {
                ADD_FAILURE() << "item " << item << " of " << items << " handed out";
                continue;
            }
            ++counts[item];
        }
    return counts;
}

}  // namespace

// The threads sharing a batch take every item exactly once, with the real
// position under contention and with one that widens every gap between a read
// and a write of it to the moment another thread reads too.
TEST(ItemHandOut, EveryItemGoesToExactlyOneThreadUnderContention) {
    const std::size_t threads = std::max<std::size_t>(4, hardware_threads());
    struct Case {
        const char* name;
        std::vector<int> (*run)(std::size_t, std::size_t);
        std::size_t items;
    };
    for (const Case c : {Case{"atomic position", &handOutCounts<std::atomic<std::size_t>>, 200000},
                         Case{"widened position", &handOutCounts<WideningCounter>, 64}}) {
        SCOPED_TRACE(c.name);
        const std::vector<int> counts = c.run(c.items, threads);
        const auto wrong = std::find_if(counts.begin(), counts.end(), [](int n) { return n != 1; });
        EXPECT_EQ(wrong, counts.end()) << "item " << (wrong - counts.begin()) << " of " << c.items
                                       << " was handed out " << (wrong == counts.end() ? 1 : *wrong) << " times";
    }
    EXPECT_FALSE(ItemHandOut<>(0).next());
}

TEST(VolumeStorage, LargeAndSmallArraysHoldTheirValuesAndLargeOnesAreHugePageAligned) {
    for (const std::size_t n : {std::size_t(5), storage::kLargeBlockBytes / 4 - 1, storage::kLargeBlockBytes / 4,
                                std::size_t(10) << 20}) {
        Array a = Array::from_shape({n});
        for (std::size_t i = 0; i < n; ++i) a.data()[i] = static_cast<float>(i % 1009);
        if (n * sizeof(float) >= storage::kLargeBlockBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % (std::uintptr_t(2) << 20), 0u) << n;
        }
        // Copies into and out of arrays of the ordinary heap keep every value.
        const xt::xarray<float> plain = a;
        const Array back = plain;
        EXPECT_EQ(back, a) << n;
        EXPECT_EQ(a.data()[n - 1], static_cast<float>((n - 1) % 1009));
    }
    const LabelVolume labels = xt::zeros<std::uint8_t>({std::size_t(8), std::size_t(1024), std::size_t(1024)});
    EXPECT_TRUE(std::all_of(labels.begin(), labels.end(), [](std::uint8_t v) { return v == 0; }));
}
