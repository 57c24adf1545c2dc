// The checksums: a SHA-2 digest of the canonical JSON text, in hex.
#include <optional>
#include <string>

#include "digest.hpp"
#include "py_serializer.hpp"

namespace ks::ser {

py::str compute_checksum(py::object self, py::object artifact, py::object algorithm) {
    const py::bytes json_bytes = utf8_bytes(canonical_json(self, artifact, /*explicit_sort=*/true));
    for (const char* name : {"sha256", "sha384", "sha512"}) {
        py::str candidate(name);
        const int equal = PyObject_RichCompareBool(algorithm.ptr(), candidate.ptr(), Py_EQ);
        if (equal < 0) throw_pending();
        if (!equal) continue;
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(json_bytes.ptr()));
        const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(json_bytes.ptr()));
        std::optional<std::string> hex;
        {
            py::gil_scoped_release unlocked;  // json_bytes is immutable and held
            hex = digest::hex_digest(name, {data, size});
        }
        return py::str(*hex);
    }
    py::object text = steal_or_throw(PyObject_Format(algorithm.ptr(), nullptr));
    PyErr_Format(PyExc_ValueError, "Unsupported algorithm: %U", text.ptr());
    throw_pending();
}

}  // namespace ks::ser
