/*
 * Splits an index range into contiguous slices run on separate threads, with the calling thread
 * taking the first slice. The thread count is the number of CPUs in the process's affinity mask,
 * measured once and cached, capped by max_threads and by how many slices of at least
 * min_per_thread fit.
 */
#include "quilmo/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quilmo {

namespace {

thread_local bool t_in_worker = false;

std::size_t count_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t hardware_threads() {
    static const std::size_t n = count_threads();
    return n;
}

void parallel_for(std::size_t count, std::size_t min_per_thread,
                  const std::function<void(std::size_t, std::size_t)>& body, std::size_t max_threads) {
    if (count == 0) return;
    std::size_t threads = max_threads ? std::min(max_threads, hardware_threads()) : hardware_threads();
    threads = std::min(threads, count / std::max<std::size_t>(min_per_thread, 1));
    // A call from inside a worker runs serially, so nested loops do not multiply threads.
    if (threads <= 1 || t_in_worker) {
        body(0, count);
        return;
    }
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto run = [&](std::size_t t) {
        // E.g. count 10 over 3 threads gives slices [0,3), [3,6) and [6,10).
        const std::size_t begin = count * t / threads, end = count * (t + 1) / threads;
        const bool was_worker = t_in_worker;
        t_in_worker = true;
        try {
            body(begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failure_mutex);
            // Only the first failure is kept; it is rethrown once every slice has finished.
            if (!failure) failure = std::current_exception();
        }
        t_in_worker = was_worker;
    };
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(run, t);
    } catch (...) {
        // No thread to be had: the ranges not handed out run here.
        for (std::size_t t = workers.size() + 1; t < threads; ++t) run(t);
    }
    run(0);
    for (auto& w : workers) w.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quilmo
