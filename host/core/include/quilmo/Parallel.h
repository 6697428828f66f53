#pragma once
// Splitting large, independent work over the machine's cores. Work too small
// to pay for a thread stays on the calling thread, and work started from inside
// a worker runs there too, so nested calls never multiply the threads.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

namespace quilmo {

// Processors this process may run on (at least 1).
std::size_t hardware_threads();

// Calls body(begin, end) on disjoint ranges that together cover [0, count), on
// at most `max_threads` threads (0: hardware_threads()), each range at least
// `min_per_thread` long. Returns when every range is done; when ranges throw,
// the first exception is rethrown here after the others have finished.
void parallel_for(std::size_t count, std::size_t min_per_thread,
                  const std::function<void(std::size_t begin, std::size_t end)>& body, std::size_t max_threads = 0);

// Hands out the items 0 .. count-1 of a batch to threads that each come back
// for the next one as they finish the last: every item exactly once, however
// many threads ask at the same moment. `Counter` holds the position and offers
// what std::atomic<std::size_t> offers (its default); a test may put in one
// that widens the moments between the steps of reading and writing it.
template <class Counter = std::atomic<std::size_t>>
class ItemHandOut {
public:
    explicit ItemHandOut(std::size_t count) : count_(count) {}
    ItemHandOut(const ItemHandOut&) = delete;
    ItemHandOut& operator=(const ItemHandOut&) = delete;

    // The next item not handed out yet (0-based); none once every item has been.
    std::optional<std::size_t> next() {
        // Taken and moved on in one step: a read and a separate write would let
        // two threads read the same position and take the same item.
        const std::size_t item = next_.fetch_add(1);
        if (item >= count_) return std::nullopt;
        return item;
    }

private:
    const std::size_t count_;
    Counter next_{0};
};

}  // namespace quilmo
