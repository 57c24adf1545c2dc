// The checksums: a SHA-2 digest of the canonical JSON text, in hex.
#include <optional>
#include <string>

#include "digest.hpp"
#include "py_errors.hpp"
#include "py_serializer.hpp"

namespace ks::serialization {

py::object compute_checksum(const State& state, py::handle self, py::handle artifact, py::handle algorithm) {
    const py::bytes json_bytes = utf8_bytes(canonical_json(state, self, artifact, /*explicit_sort=*/true));
    for (const char* name : {"sha256", "sha384", "sha512"}) {
        py::str candidate(name);
        const int equal = PyObject_RichCompareBool(algorithm.ptr(), candidate.ptr(), Py_EQ);
        if (equal < 0) throw py::error_already_set();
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
    ks::py::throw_host_error(PyExc_ValueError, py::str("Unsupported algorithm: {}").format(algorithm));
}

}  // namespace ks::serialization
