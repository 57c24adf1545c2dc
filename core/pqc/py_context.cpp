// The host face of SignatureContext, and the lookups the classes share.
#include <openssl/crypto.h>

#include "lattice_bindings.hpp"
#include "py_bytes.hpp"

namespace ks::lattice {

using ks::py::ByteView;

bool ml_dsa_available(const ModuleRefs& refs) {
    // Reads the module attribute OQS_AVAILABLE through the host's truth test, so any truthy value
    // counts, not only True.
    return py::bool_(refs.module.attr("OQS_AVAILABLE")).cast<bool>();
}

py::object lookup_level(const ModuleRefs& refs, const char* table, py::handle level) {
    // Subscripts the module attribute named by table with level, so an unknown level raises
    // whatever that table's lookup raises.
    return refs.module.attr(table)[level];
}

const char* mechanism_of(py::handle name) {
    // Only str and its subclasses pass. The UTF-8 conversion can still fail, for example on a lone
    // surrogate, and that host error is rethrown unchanged.
    if (!PyUnicode_Check(name.ptr())) {
        throw py::type_error(std::string("an ML-DSA mechanism name must be text, not '") +
                             Py_TYPE(name.ptr())->tp_name + "'");
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (text == nullptr) throw py::error_already_set();
    return canonical_mechanism(std::string_view(text, static_cast<std::size_t>(size)));
}

const MldsaApi& api_or_raise() {
    const MldsaApi* api = current_api();
    if (api == nullptr) {
        // Checked on every call while current_api returns null, and nothing is cached here.
        throw std::runtime_error(std::string(kPackageName) + " not installed");
    }
    return *api;
}

py::object new_context(const char* mechanism) {
    return py::cast(SignatureContext(api_or_raise(), mechanism), py::return_value_policy::move);
}

py::object new_context(const char* mechanism, py::handle secret_key) {
    // The key is viewed before the API is checked, so a wrong key type is reported even when the
    // package is missing. The view keeps the key's buffer valid while the lock is released below.
    const ByteView key = ByteView::require(secret_key, "an ML-DSA secret key");
    const MldsaApi& api = api_or_raise();
    // optional lets the context be built inside the unlocked scope and moved out once the lock is
    // held again, which py::cast needs.
    std::optional<SignatureContext> ctx;
    {
        py::gil_scoped_release unlocked;
        ctx.emplace(api, mechanism, key.span());
    }
    return py::cast(std::move(*ctx), py::return_value_policy::move);
}

const SignatureContext* as_context(py::handle obj) {
    // Returns null for other objects instead of raising. The pointer refers into obj and is good
    // only while obj lives.
    if (!py::isinstance<SignatureContext>(obj)) return nullptr;
    return &obj.cast<const SignatureContext&>();
}

py::object bind_signature_context(py::module_ m) {
    // The type is registered once per process; later loads of the module reuse it.
    if (auto* info = py::detail::get_type_info(typeid(SignatureContext))) {
        return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(info->type));
    }
    py::class_<SignatureContext> cls(m, "SignatureContext", py::module_local(),
                                     "An ML-DSA mechanism, with the secret key it signs with, if any.");
    cls.def_property_readonly("mechanism", [](const SignatureContext& ctx) { return ctx.mechanism(); })
        .def(
            "sign",
            [](const SignatureContext& ctx, py::handle message) {
                const ByteView msg = ByteView::require(message, "the message");
                std::vector<std::uint8_t> signature;
                {
                    // Signing runs without the host lock, and msg keeps the message buffer valid
                    // for the whole call.
                    py::gil_scoped_release unlocked;
                    signature = ctx.sign(msg.span());
                }
                return ks::py::to_bytes(signature);
            },
            py::arg("message"))
        .def(
            "verify",
            [](const SignatureContext& ctx, py::handle message, py::handle signature, py::handle public_key) {
                const ByteView msg = ByteView::require(message, "the message");
                const ByteView sig = ByteView::require(signature, "the signature");
                const ByteView pk = ByteView::require(public_key, "the public key");
                // The lock stays released until the lambda returns. The guard is destroyed before
                // pybind11 turns the bool into a host value.
                py::gil_scoped_release unlocked;
                return ctx.verify(msg.span(), sig.span(), pk.span());
            },
            py::arg("message"), py::arg("signature"), py::arg("public_key"))
        .def("__repr__", [](const SignatureContext& ctx) {
            return std::string("<SignatureContext ") + ctx.mechanism() +
                   (ctx.has_secret_key() ? " with a secret key>" : ">");
        });
    // class_ put the name on m. Removing it leaves the returned object as the way this code hands
    // out the type.
    py::delattr(m, "SignatureContext");
    // The module namespace no longer refers to the type, and pybind11 forgets
    // a type once it dies: hold it for the life of the process.
    cls.inc_ref();
    return cls;
}

}  // namespace ks::lattice
