// Text buffers for large documents. Big blocks come straight from mmap with
// their pages populated up front: filling fresh memory one page fault at a
// time costs more than writing the text itself (a 30 MB registry file meets
// thousands of faults, each a trap into the kernel).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace ks::keys {

template <class T>
struct PrefaultedAllocator {
    using value_type = T;
    static constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

    PrefaultedAllocator() = default;
    template <class U>
    PrefaultedAllocator(const PrefaultedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLargeBytes) return std::allocator<T>{}.allocate(n);
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLargeBytes) {
            std::allocator<T>{}.deallocate(p, n);
        } else {
            ::munmap(p, bytes);
        }
    }

    template <class U>
    bool operator==(const PrefaultedAllocator<U>&) const noexcept {
        return true;
    }
};

using TextBuffer = std::basic_string<char, std::char_traits<char>, PrefaultedAllocator<char>>;

}  // namespace ks::keys
