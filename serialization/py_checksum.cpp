// The checksums: a SHA-2 digest of the canonical JSON text, in hex.
#include "digest.hpp"
#include "hex.hpp"
#include "py_c_api.hpp"
#include "py_canonical_text.hpp"
#include "py_checksum.hpp"
#include "py_crypto.hpp"
#include "py_errors.hpp"
#include "py_long_work.hpp"

namespace ks::serialization {

using ks::py::steal_or_throw;

py::object serializer_compute_checksum(State& state, py::handle self, py::handle artifact, py::handle algorithm) {
    LentBuffer buffer(state);
    // The text is built before the algorithm is checked, so its errors come before an
    // unsupported-name error.
    const CanonicalText text(state, self, artifact, /*explicit_sort=*/true, buffer);
    for (const char* name : {"sha256", "sha384", "sha512"}) {
        py::str candidate(name);
        // Matched by ==, so any object equal to one of the three names selects it.
        const int equal = PyObject_RichCompareBool(algorithm.ptr(), candidate.ptr(), Py_EQ);
        if (equal < 0) throw py::error_already_set();
        if (!equal) continue;
        const EVP_MD* md = algorithms_of(state).digest_named(name);
        const std::span<const std::uint8_t> data = text.bytes();
        std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest;
        const std::size_t size =
            run_long_work(data.size(), kDigestWorkFrom, [&] { return digest::digest_into(md, data, digest); });
        // A one-byte ASCII str of two hex digits per digest byte, for example 64 for the 32 bytes
        // of sha256, filled in place.
        py::object hex = steal_or_throw(PyUnicode_New(static_cast<Py_ssize_t>(2 * size), 127));
        hex::write_lower({digest.data(), size}, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(hex.ptr())));
        return hex;
    }
    // Reached only when none of the three names equals `algorithm`.
    ks::py::throw_host_error(PyExc_ValueError, py::str("Unsupported algorithm: {}").format(algorithm));
}

}  // namespace ks::serialization
