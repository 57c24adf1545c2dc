// Native work over an input of known size, run without the GIL only when it
// is long enough to be worth it: a thread that gives the GIL back while
// another runs Python code waits up to the host's switch interval (5 ms)
// to get it back, far longer than encrypting or hashing a small text takes.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace ks::serialization {

// From this many input bytes the work takes long enough (about 0.1 ms and
// more) that holding other threads back costs more than the wait.
inline constexpr std::size_t kReleaseGilFrom = std::size_t{64} << 10;

template <class Work>
auto run_long_work(std::size_t input_size, Work&& work) {
    if (input_size < kReleaseGilFrom) return work();
    pybind11::gil_scoped_release unlocked;
    return work();
}

}  // namespace ks::serialization
