// The lattice module: ML-DSA key pairs, signing and verification.
//
// Load sequence: probe for the ML-DSA library beside this file, then define
// the level enumeration, the two level tables, the key pair record, the
// signer, the verifier and the fallback notice, in that order.
#include "py_bindings.hpp"
#include "module_def.hpp"
#include "py_class.hpp"

namespace ks::lattice {
namespace {

using namespace pybind11::literals;

// True when the library was found; an incomplete library fails the import.
bool probe_ml_dsa() {
    try {
        const auto api = load_mldsa(own_folder());
        if (!api) return false;
        set_current_api(*api);
        return true;
    } catch (const IncompleteLibrary& e) {
        PyErr_SetString(PyExc_OSError, e.what());
        throw py::error_already_set();
    }
}

py::object make_level_enum() {
    py::list members;
    members.append(py::make_tuple("LEVEL_44", 44));
    members.append(py::make_tuple("LEVEL_65", 65));
    members.append(py::make_tuple("LEVEL_87", 87));
    return py::module_::import("enum").attr("IntEnum")("LatticeLevel", members, "module"_a = "lattice",
                                                          "qualname"_a = "LatticeLevel");
}

py::dict make_table(py::handle level_enum, const char* l44, const char* l65, const char* l87) {
    py::dict table;
    table[level_enum.attr("LEVEL_44")] = l44;
    table[level_enum.attr("LEVEL_65")] = l65;
    table[level_enum.attr("LEVEL_87")] = l87;
    return table;
}

py::object make_fallback_class(const ModuleRefs& refs) {
    py::dict ns;
    ns["__doc__"] = "Tells whether ML-DSA is available; signs and verifies nothing itself.";
    ns["is_available"] = ks::py::staticmethod("is_available",
                                              [refs]() -> py::object { return refs.module.attr("OQS_AVAILABLE"); });
    ns["get_warning"] = ks::py::staticmethod("get_warning", []() {
        return std::string("WARNING: Using classical RSA fallback for signatures. Install ") + kPackageName +
               " for FIPS 204 compliant ML-DSA: " + kInstallCommand;
    });
    return ks::py::make_class("LatticeFallback", "lattice", ns);
}

void fill(py::module_ m) {
    make_context_type();

    m.attr("OQS_AVAILABLE") = py::bool_(probe_ml_dsa());

    const py::object level = make_level_enum();
    m.attr("LatticeLevel") = level;
    m.attr("LATTICE_ALGORITHMS") =
        make_table(level, kMechanisms[0].name, kMechanisms[1].name, kMechanisms[2].name);
    m.attr("LATTICE_ALG_NAMES") = make_table(level, "ML-DSA-44", "ML-DSA-65", "ML-DSA-87");

    const ModuleRefs refs{m, level.attr("LEVEL_65")};
    const py::object keypair = make_keypair_class(refs, level);
    m.attr("LatticeKeyPair") = keypair;
    m.attr("LatticeSigner") = make_signer_class(refs, keypair);
    m.attr("LatticeVerifier") = make_verifier_class(refs);
    m.attr("LatticeFallback") = make_fallback_class(refs);
}

}  // namespace
}  // namespace ks::lattice

KS_MULTIPHASE_MODULE(lattice, "ML-DSA (FIPS 204) key pairs, signing and verification at levels 44, 65 and 87.",
                     ks::lattice::fill)
