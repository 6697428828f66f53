#pragma once
// The storage of the host's arrays. A full volume is hundreds of megabytes of
// fresh memory; handing it out in 4 KiB pages that one thread faults in one by
// one costs far more than filling it. So a large block is aligned to the huge
// page size, advised for transparent huge pages where the kernel offers them,
// and faulted in by several threads before it is handed out. Small blocks come
// from the ordinary heap, as before.

#include <cstddef>
#include <limits>
#include <new>

namespace quilmo {

namespace storage {
// Blocks of at least this many bytes take the large-volume path.
inline constexpr std::size_t kLargeBlockBytes = std::size_t(4) << 20;

void* allocate(std::size_t bytes);
void deallocate(void* p, std::size_t bytes) noexcept;
}  // namespace storage

template <class T>
class VolumeAllocator {
public:
    using value_type = T;

    VolumeAllocator() noexcept = default;
    template <class U>
    VolumeAllocator(const VolumeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(storage::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { storage::deallocate(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const VolumeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace quilmo
