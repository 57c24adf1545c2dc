// The module's OpenSSL algorithms, fetched by the first operation that needs
// them (with the GIL held) and kept in the State until the module goes, with
// the token contexts kept over them.
#pragma once

#include <memory>

#include "crypto_algorithms.hpp"
#include "py_state.hpp"

namespace ks::serialization {

inline const crypto::Algorithms& algorithms_of(State& state) {
    if (!state.crypto) state.crypto = std::make_unique<crypto::Algorithms>();
    return *state.crypto;
}

inline fernet::ContextCache& token_contexts_of(State& state) {
    const crypto::Algorithms& algorithms = algorithms_of(state);
    if (!state.token_contexts) state.token_contexts = std::make_unique<fernet::ContextCache>(algorithms);
    return *state.token_contexts;
}

}  // namespace ks::serialization
