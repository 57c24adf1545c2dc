// The host face of SignatureContext, and the lookups the classes share.
#include <memory>
#include <string_view>

#include "py_bindings.hpp"
#include "py_bytes.hpp"
#include "py_class.hpp"

namespace ks::lattice {

using ks::py::ByteView;

bool ml_dsa_available(const ModuleRefs& refs) {
    return py::bool_(refs.module.attr("OQS_AVAILABLE")).cast<bool>();
}

py::object lookup_level(const ModuleRefs& refs, const char* table, py::handle level) {
    return refs.module.attr(table)[level];
}

int mldsa_level(const ModuleRefs& refs, py::handle level) {
    const py::object name = lookup_level(refs, "LATTICE_ALGORITHMS", level);
    if (!PyUnicode_Check(name.ptr())) {
        throw py::type_error(std::string("an ML-DSA mechanism name must be text, not '") +
                             Py_TYPE(name.ptr())->tp_name + "'");
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (text == nullptr) throw py::error_already_set();
    const std::string_view given(text, static_cast<std::size_t>(size));
    for (const Mechanism& known : kMechanisms) {
        if (given == known.name) return known.level;
    }
    throw py::value_error("ML-DSA mechanism not supported: '" + std::string(given) + "'");
}

const MldsaApi& api_or_raise() {
    const MldsaApi* api = current_api();
    if (api == nullptr) {
        throw std::runtime_error(std::string(kPackageName) + " not installed");
    }
    return *api;
}

namespace {

// The host object behind `_sig`. The type can be neither instantiated nor
// subclassed from the host, and wrap_context fills `ctx` before anyone sees
// the object: no context is ever usable uninitialised.
struct ContextObject {
    PyObject_HEAD
    SignatureContext* ctx;
};

// Made once per process and never released: later loads of the module reuse
// it, and contexts made by an earlier load stay valid.
PyTypeObject* context_type = nullptr;

void context_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<ContextObject*>(self)->ctx;  // wipes the secret key
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot context_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&context_dealloc)},
    {Py_tp_doc, const_cast<char*>("An ML-DSA mechanism, with the secret key it signs with, if any.")},
    {0, nullptr},
};

PyType_Spec context_spec = {
    "lattice.SignatureContext", sizeof(ContextObject), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, context_slots,
};

// For methods reached through the type with another object as `self`.
const SignatureContext& context_of(py::handle self) {
    const SignatureContext* ctx = as_context(self);
    if (ctx == nullptr) {
        throw py::type_error(std::string("a SignatureContext is required, not '") + Py_TYPE(self.ptr())->tp_name +
                             "'");
    }
    return *ctx;
}

py::bytes sign(py::handle self, py::handle message) {
    const SignatureContext& ctx = context_of(self);
    const ByteView msg = ByteView::require(message, "the message");
    std::vector<std::uint8_t> signature;
    {
        py::gil_scoped_release unlocked;
        signature = ctx.sign(msg.span());
    }
    return ks::py::to_bytes(signature);
}

bool verify(py::handle self, py::handle message, py::handle signature, py::handle public_key) {
    const SignatureContext& ctx = context_of(self);
    const ByteView msg = ByteView::require(message, "the message");
    const ByteView sig = ByteView::require(signature, "the signature");
    const ByteView pk = ByteView::require(public_key, "the public key");
    py::gil_scoped_release unlocked;
    return ctx.verify(msg.span(), sig.span(), pk.span());
}

// Contexts are made only for the levels of kMechanisms.
const char* mechanism_name(const SignatureContext& ctx) {
    for (const Mechanism& known : kMechanisms) {
        if (known.level == ctx.level()) return known.name;
    }
    throw std::logic_error("a context at a level without a mechanism name");
}

std::string context_repr(py::handle self) {
    const SignatureContext& ctx = context_of(self);
    return std::string("<SignatureContext ") + mechanism_name(ctx) +
           (ctx.has_secret_key() ? " with a secret key>" : ">");
}

}  // namespace

py::object wrap_context(std::unique_ptr<SignatureContext> ctx) {
    PyObject* obj = context_type->tp_alloc(context_type, 0);
    if (obj == nullptr) throw py::error_already_set();
    reinterpret_cast<ContextObject*>(obj)->ctx = ctx.release();
    return py::reinterpret_steal<py::object>(obj);
}

py::object new_context(int level) {
    return wrap_context(std::make_unique<SignatureContext>(api_or_raise(), level));
}

py::object new_context(int level, py::handle secret_key) {
    const ByteView key = ByteView::require(secret_key, "an ML-DSA secret key");
    const MldsaApi& api = api_or_raise();
    std::unique_ptr<SignatureContext> ctx;
    {
        py::gil_scoped_release unlocked;
        ctx = std::make_unique<SignatureContext>(api, level, key.span());
    }
    return wrap_context(std::move(ctx));
}

const SignatureContext* as_context(py::handle obj) {
    if (context_type == nullptr || Py_TYPE(obj.ptr()) != context_type) return nullptr;
    return reinterpret_cast<const ContextObject*>(obj.ptr())->ctx;
}

void make_context_type() {
    if (context_type != nullptr) return;
    using namespace pybind11::literals;
    auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&context_spec));
    if (!type) throw py::error_already_set();
    type.attr("mechanism") = ks::py::readonly_property(
        "mechanism", [](py::handle self) { return mechanism_name(context_of(self)); }, "The mechanism name.");
    type.attr("sign") = ks::py::method("sign", &sign, "self"_a, "message"_a);
    type.attr("verify") =
        ks::py::method("verify", &verify, "self"_a, "message"_a, "signature"_a, "public_key"_a);
    type.attr("__repr__") = ks::py::method("__repr__", &context_repr, "self"_a);
    context_type = reinterpret_cast<PyTypeObject*>(type.release().ptr());
}

}  // namespace ks::lattice
