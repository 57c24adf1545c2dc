/*
 * Builds a key identifier from the caller's prefix in host text form, then the current year, month
 * and random hex.
 */
#include "py_key_id_generator.hpp"

#include <string>

#include "key_id_generator.hpp"

namespace ks::keys {

py::object generate_key_id(const State& state, py::handle prefix) {
    const std::string hex = random_hex(8);
    py::object now = state.now();
    // Formatted with an empty prefix, because the host joins the real prefix in its own text form
    // below.
    const std::string rest =
        format_key_id("", now.attr(state.s_year).cast<int>(), now.attr(state.s_month).cast<int>(), hex);
    return py::str("{}{}").format(prefix, rest);
}

}  // namespace ks::keys
