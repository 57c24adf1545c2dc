// LatticeLevel, the two level tables and OQS_AVAILABLE: made by the load,
// and read from the module at the time of each call, since callers may
// change them.
#include <string_view>

#include "py_c_api.hpp"
#include "py_errors.hpp"
#include "py_fallback.hpp"
#include "py_levels.hpp"

namespace ks::lattice {

using ks::py::throw_host_error;

// IntEnum members equal and hash as their ints, so a table keyed by LEVEL_65 also answers a plain
// 65.
py::object make_level_enum() {
    using namespace pybind11::literals;
    py::list members;
    members.append(py::make_tuple("LEVEL_44", 44));
    members.append(py::make_tuple("LEVEL_65", 65));
    members.append(py::make_tuple("LEVEL_87", 87));
    return py::module_::import("enum").attr("IntEnum")("LatticeLevel", members, "module"_a = "lattice",
                                                          "qualname"_a = "LatticeLevel");
}

py::dict make_table(py::handle level_enum, const std::array<const char*, 3>& texts) {
    py::dict table;
    table[level_enum.attr("LEVEL_44")] = texts[0];
    table[level_enum.attr("LEVEL_65")] = texts[1];
    table[level_enum.attr("LEVEL_87")] = texts[2];
    return table;
}

// Reads OQS_AVAILABLE at each call, so any truthy value a caller assigns counts; a failing
// __bool__ propagates.
bool ml_dsa_available(State& state) {
    const int available = PyObject_IsTrue(state.module().attr(state.s_available).ptr());
    if (available < 0) throw py::error_already_set();
    return available != 0;
}

// Tests the load result itself, not OQS_AVAILABLE, so setting the flag True cannot make a missing
// library usable.
const MldsaApi& api_or_raise(State& state) {
    if (!state.mldsa) throw_host_error(PyExc_RuntimeError, std::string(kPackageName) + " not installed");
    return *state.mldsa;
}

// The table is fetched anew from the module each time, so a replaced or edited table is seen at
// once.
py::object lookup_level(State& state, py::handle table, py::handle level) {
    return state.module().attr(table)[level];
}

// With the default table, 65 gives "Dilithium3" and so 65; if a caller sets LEVEL_65 to
// "Dilithium5" it gives 87, and "ML-DSA-65" raises ValueError.
int mldsa_level(State& state, py::handle level) {
    const py::object name = lookup_level(state, state.s_algorithms, level);
    if (!PyUnicode_Check(name.ptr())) {
        throw_host_error(PyExc_TypeError, std::string("an ML-DSA mechanism name must be text, not '") +
                                              ks::py::type_name(name) + "'");
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (text == nullptr) throw py::error_already_set();
    // The explicit size keeps the whole text, embedded NULs included, in the comparison.
    const std::string_view given(text, static_cast<std::size_t>(size));
    for (const Mechanism& known : kMechanisms) {
        if (given == known.name) return known.level;
    }
    throw_host_error(PyExc_ValueError, "ML-DSA mechanism not supported: '" + std::string(given) + "'");
}

py::object level_algorithm(State& state, py::handle self) {
    return lookup_level(state, state.s_alg_names, self.attr(state.s_level));
}

}  // namespace ks::lattice
