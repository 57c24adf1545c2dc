// LatticeVerifier: checks signatures against one ML-DSA public key. Any
// ordinary error on the way answers false.
#include "py_bindings.hpp"
#include "py_bytes.hpp"
#include "py_class.hpp"

namespace ks::lattice {
namespace {

// Runs `step`; an error of the Exception family becomes `false`, anything
// else (KeyboardInterrupt, SystemExit) passes through.
template <typename Step>
py::object false_on_error(Step&& step) {
    try {
        return step();
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_Exception)) return py::bool_(false);
        throw;
    } catch (const std::exception&) {
        // C++ errors surface as Exception subclasses.
        return py::bool_(false);
    }
}

}  // namespace

py::object make_verifier_class(const ModuleRefs& refs) {
    using namespace pybind11::literals;
    py::dict ns;
    ns["__doc__"] = "Verifies ML-DSA signatures against one public key at one level.";

    ns["__init__"] = ks::py::method(
        "init",  // pybind11 reserves the name __init__ for its own constructors
        [refs](py::object self, py::object public_key, py::object level) {
            if (!ml_dsa_available(refs)) {
                throw std::runtime_error(std::string(kPackageName) + " not installed");
            }
            self.attr("level") = level;
            self.attr("_public_key") = public_key;
            self.attr("_sig") = new_context(mldsa_level(refs, level));
        },
        "self"_a, "public_key"_a, "level"_a = refs.default_level,
        "A verifier for one ML-DSA public key at one level.");

    ns["from_b64"] = ks::py::classmethod(
        "from_b64",
        [](py::object cls, py::object public_key_b64, py::object level) {
            const std::vector<std::uint8_t> key = ks::py::b64decode_arg(public_key_b64);
            return cls(ks::py::to_bytes(key), level);
        },
        "cls"_a, "public_key_b64"_a, "level"_a = refs.default_level,
        "A verifier for the public key given as base64 text.");

    ns["algorithm"] = ks::py::readonly_property("algorithm", [refs](py::object self) {
        return lookup_level(refs, "LATTICE_ALG_NAMES", self.attr("level"));
    }, "The algorithm identifier of the level, such as 'ML-DSA-65'.");

    ns["verify"] = ks::py::method(
        "verify",
        [](py::object self, py::object message, py::object signature) {
            return false_on_error([&] {
                py::object sig = self.attr("_sig");
                return sig.attr("verify")(message, signature, self.attr("_public_key"));
            });
        },
        "self"_a, "message"_a, "signature"_a, "True when the signature is valid for the message; false otherwise, bad input included.");

    ns["verify_b64"] = ks::py::method(
        "verify_b64",
        [](py::object self, py::object message, py::object signature_b64) {
            return false_on_error([&] {
                const std::vector<std::uint8_t> signature = ks::py::b64decode_arg(signature_b64);
                return self.attr("verify")(message, ks::py::to_bytes(signature));
            });
        },
        "self"_a, "message"_a, "signature_b64"_a, "verify() for a base64 signature; false for text that does not decode.");

    return ks::py::make_class("LatticeVerifier", "lattice", ns);
}

}  // namespace ks::lattice
