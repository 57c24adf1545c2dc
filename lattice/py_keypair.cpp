// LatticeKeyPair: a record type made by the host's dataclasses machinery, so
// that fields(), asdict() and friends treat it as any other record.
#include "py_bindings.hpp"
#include "py_bytes.hpp"
#include "py_class.hpp"

namespace ks::lattice {
namespace {

// Shown in place of the secret key: a representation must not leak it.
std::string redacted(py::handle value) {
    ks::py::ByteView view;
    if (ks::py::ByteView::from(value, view)) {
        return "<redacted: " + std::to_string(view.size()) + " bytes>";
    }
    return "<redacted>";
}

py::str keypair_repr(py::handle self) {
    const int entered = Py_ReprEnter(self.ptr());
    if (entered < 0) throw py::error_already_set();
    if (entered > 0) return py::str("...");
    struct Leave {
        PyObject* obj;
        ~Leave() { Py_ReprLeave(obj); }
    } leave{self.ptr()};

    const std::string name = py::str(py::type::handle_of(self).attr("__qualname__"));
    std::string text = name + "(public_key=" + std::string(py::repr(self.attr("public_key")));
    text += ", private_key=" + redacted(self.attr("private_key"));
    text += ", level=" + std::string(py::repr(self.attr("level")));
    text += ", key_id=" + std::string(py::repr(self.attr("key_id"))) + ")";
    return py::str(text);
}

}  // namespace

py::object make_keypair_class(const ModuleRefs& refs, py::handle level_enum) {
    py::dict ns;
    ns["__doc__"] = "One ML-DSA key pair: public key, secret key, level and key identifier.";
    ns["algorithm"] = ks::py::readonly_property("algorithm", [refs](py::object self) {
        return lookup_level(refs, "LATTICE_ALG_NAMES", self.attr("level"));
    }, "The algorithm identifier of the level, such as 'ML-DSA-65'.");
    ns["public_key_b64"] = ks::py::method("public_key_b64", [](py::object self) {
        return ks::py::b64encode_arg(self.attr("public_key"));
    }, py::arg("self"), "The public key as base64 text.");
    ns["private_key_b64"] = ks::py::method("private_key_b64", [](py::object self) {
        return ks::py::b64encode_arg(self.attr("private_key"));
    }, py::arg("self"), "The secret key as base64 text.");
    ns["__repr__"] = ks::py::method("__repr__", &keypair_repr);

    const py::object builtins = py::module_::import("builtins");
    py::list fields;
    fields.append(py::make_tuple("public_key", builtins.attr("bytes")));
    fields.append(py::make_tuple("private_key", builtins.attr("bytes")));
    fields.append(py::make_tuple("level", level_enum));
    fields.append(py::make_tuple("key_id", builtins.attr("str")));

    using namespace pybind11::literals;
    return py::module_::import("dataclasses")
        .attr("make_dataclass")("LatticeKeyPair", fields, "namespace"_a = ns, "repr"_a = false,
                                "module"_a = "lattice");
}

}  // namespace ks::lattice
