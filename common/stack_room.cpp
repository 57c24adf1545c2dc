#include "stack_room.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ks {
namespace {

// Sanitized builds grow every frame several times over.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kReserve = 128 * 1024;
#else
constexpr std::size_t kReserve = 48 * 1024;
#endif

// [bottom, limit): the reserve. Both zero when the bounds are unknown.
struct StackBounds {
    std::uintptr_t bottom = 0;
    std::uintptr_t limit = 0;
};

StackBounds look_up_bounds() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
    void* base = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || base == nullptr || size == 0) return {};
    const auto bottom = reinterpret_cast<std::uintptr_t>(base);
    // A stack smaller than twice the reserve keeps half of itself free.
    return {bottom, bottom + std::min(kReserve, size / 2)};
}

}  // namespace

bool stack_running_low() noexcept {
    thread_local const StackBounds bounds = look_up_bounds();
    // The frame address, not a local's: a sanitizer may keep locals elsewhere.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Only this thread's own reserve counts: on another stack (a coroutine's,
    // say) nothing is known.
    return here >= bounds.bottom && here < bounds.limit;
}

}  // namespace ks
