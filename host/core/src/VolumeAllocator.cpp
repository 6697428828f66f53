#include "quilmo/VolumeAllocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include "quilmo/Parallel.h"

namespace quilmo::storage {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Faulting in pages is worth a thread from this much memory per thread.
constexpr std::size_t kTouchBytesPerThread = std::size_t(16) << 20;

std::size_t page_size() {
    static const std::size_t size = [] {
        const long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<std::size_t>(s) : std::size_t(4096);
    }();
    return size;
}

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes < kLargeBlockBytes) return ::operator new(bytes);
    void* p = ::operator new(bytes, std::align_val_t{kHugePage});
    // Without transparent huge pages the advice fails and the pages stay small.
    madvise(p, bytes - bytes % kHugePage, MADV_HUGEPAGE);
    auto* bytes_p = static_cast<volatile char*>(p);
    const std::size_t page = page_size();
    const std::size_t pages = (bytes + page - 1) / page;
    parallel_for(pages, kTouchBytesPerThread / page, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) bytes_p[i * page] = 0;
    });
    return p;
}

void deallocate(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kLargeBlockBytes) ::operator delete(p);
    else ::operator delete(p, std::align_val_t{kHugePage});
}

}  // namespace quilmo::storage
