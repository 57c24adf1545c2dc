// Native work over an input of known size, run without the GIL only when it
// is long: a thread that gives the GIL back while another runs Python code
// waits about the host's switch interval (5 ms) to get it back, far longer
// than encrypting or hashing a small text takes.
#pragma once

#include <cstddef>
#include <utility>

#include "py_unlocked.hpp"

namespace ks::serialization {

// Input sizes from which the work takes a few milliseconds here (measured by
// bench/serialization_crypto.py): the token with both base64url layers runs
// at about 0.1-0.3 GB/s, a SHA-2 digest at about 1 GB/s. Below them, a call
// beside a busy thread would spend more time waiting than working.
inline constexpr std::size_t kTokenWorkFrom = std::size_t{256} << 10;
inline constexpr std::size_t kDigestWorkFrom = std::size_t{2} << 20;

template <class Work>
auto run_long_work(std::size_t input_size, std::size_t long_from, Work&& work) {
    if (input_size < long_from) return work();
    return ks::py::run_unlocked(std::forward<Work>(work));
}

}  // namespace ks::serialization
