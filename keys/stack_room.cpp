#include "stack_room.hpp"

#include <pthread.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace ks::keys {

namespace {

struct Bounds {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

Bounds query_bounds() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
    void* addr = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0) return {};
    const auto low = reinterpret_cast<std::uintptr_t>(addr);
    return {low, low + size};
}

// Asked once per thread: for the main thread the library reads /proc.
const Bounds& bounds() {
    thread_local const Bounds cached = query_bounds();
    return cached;
}

constexpr std::size_t kMaxReserve = 64 * 1024;

}  // namespace

void ensure_stack_room(const char* where) {
    const Bounds& b = bounds();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // A stack the thread library does not describe (one a coroutine library
    // made) is left to the host's recursion limit.
    if (here <= b.low || here > b.high) return;
    const std::size_t reserve = std::min(kMaxReserve, (b.high - b.low) / 4);
    if (here - b.low >= reserve) return;
    PyErr_SetString(PyExc_RecursionError, (std::string("maximum recursion depth exceeded") + where).c_str());
    throw pybind11::error_already_set();
}

}  // namespace ks::keys
