// LatticeKeyPair's own members; module.cpp makes the class with the host's
// dataclasses machinery, so that fields(), asdict() and friends treat it as
// any other record.
#include "py_bytes.hpp"
#include "py_keypair.hpp"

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

}  // namespace

py::object keypair_public_key_b64(py::handle self) { return ks::py::b64encode_arg(self.attr("public_key")); }

py::object keypair_private_key_b64(py::handle self) { return ks::py::b64encode_arg(self.attr("private_key")); }

py::object keypair_repr(py::handle self) {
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

}  // namespace ks::lattice
