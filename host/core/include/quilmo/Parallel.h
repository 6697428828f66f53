#pragma once
// Splitting large, independent work over the machine's cores. Work too small
// to pay for a thread stays on the calling thread, and work started from inside
// a worker runs there too, so nested calls never multiply the threads.

#include <cstddef>
#include <functional>

namespace quilmo {

// Processors this process may run on (at least 1).
std::size_t hardware_threads();

// Calls body(begin, end) on disjoint ranges that together cover [0, count), on
// at most `max_threads` threads (0: hardware_threads()), each range at least
// `min_per_thread` long. Returns when every range is done; when ranges throw,
// the first exception is rethrown here after the others have finished.
void parallel_for(std::size_t count, std::size_t min_per_thread,
                  const std::function<void(std::size_t begin, std::size_t end)>& body, std::size_t max_threads = 0);

}  // namespace quilmo
