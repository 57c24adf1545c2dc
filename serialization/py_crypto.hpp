// The module's OpenSSL algorithms, fetched by the first operation that needs
// them (with the GIL held) and kept in the State until the module goes.
#pragma once

#include <memory>

#include "crypto_algorithms.hpp"
#include "py_state.hpp"

namespace ks::serialization {

inline const crypto::Algorithms& algorithms_of(State& state) {
    if (!state.crypto) state.crypto = std::make_unique<crypto::Algorithms>();
    return *state.crypto;
}

}  // namespace ks::serialization
