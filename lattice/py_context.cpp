// SignatureContext, the class of the objects in `_sig`: an ordinary class
// whose instances keep their native SignatureContext in `_context`. It
// derives from a base that host code cannot instantiate, so wrap_context
// is the only maker of contexts and none is ever usable without its
// native value.
#include <stdexcept>
#include <utility>
#include <vector>

#include "py_bytes.hpp"
#include "py_c_api.hpp"
#include "py_context.hpp"
#include "py_errors.hpp"
#include "py_levels.hpp"
#include "py_native_value.hpp"
#include "py_unlocked.hpp"

namespace ks::lattice {

using ks::py::ByteView;

namespace {

// Instances of a heap type own a reference to it, which the base's
// dealloc drops.
void native_only_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// The native context of a SignatureContext; `holder` keeps it alive while
// the GIL is released.
const SignatureContext& context_of(State& state, py::handle self, py::object& holder) {
    holder = self.attr(state.s_context);
    return ks::py::held_native<SignatureContext>(holder, "SignatureContext._context");
}

// Contexts are made only for the levels of kMechanisms.
const char* mechanism_name(const SignatureContext& ctx) {
    for (const Mechanism& known : kMechanisms) {
        if (known.level == ctx.level()) return known.name;
    }
    throw std::logic_error("a context at a level without a mechanism name");
}

}  // namespace

// A class made with type() from this base inherits its missing __new__, and
// object.__new__ refuses such a class as unsafe.
py::object make_native_only_base() {
    PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(&native_only_dealloc)},
        {Py_tp_doc, const_cast<char*>("A base whose instances only the module's native code makes.")},
        {0, nullptr},
    };
    PyType_Spec spec = {
        "lattice.NativeOnly", sizeof(PyObject), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots,
    };
    return ks::py::steal_or_throw(PyType_FromSpec(&spec));
}

py::object wrap_context(State& state, SignatureContext&& ctx) {
    auto* type = reinterpret_cast<PyTypeObject*>(state.context_class.ptr());
    py::object obj = ks::py::steal_or_throw(type->tp_alloc(type, 0));
    obj.attr(state.s_context) = ks::py::hold_native(std::move(ctx));
    return obj;
}

py::object new_context(State& state, int level) {
    return wrap_context(state, SignatureContext(api_or_raise(state), level));
}

py::object new_context(State& state, int level, py::handle secret_key) {
    const ByteView key = ByteView::require(secret_key, "an ML-DSA secret key");
    const MldsaApi api = api_or_raise(state);
    SignatureContext ctx = ks::py::run_unlocked([&] { return SignatureContext(api, level, key.span()); });
    return wrap_context(state, std::move(ctx));
}

const SignatureContext* as_context(State& state, py::handle obj, py::object& holder) {
    if (Py_TYPE(obj.ptr()) != reinterpret_cast<PyTypeObject*>(state.context_class.ptr())) return nullptr;
    return &context_of(state, obj, holder);
}

std::string context_mechanism(State& state, py::handle self) {
    py::object holder;
    return mechanism_name(context_of(state, self, holder));
}

py::object context_sign(State& state, py::handle self, py::handle message) {
    py::object holder;
    const SignatureContext& ctx = context_of(state, self, holder);
    const ByteView msg = ByteView::require(message, "the message");
    const std::vector<std::uint8_t> signature = ks::py::run_unlocked([&] { return ctx.sign(msg.span()); });
    return ks::py::to_bytes(signature);
}

bool context_verify(State& state, py::handle self, py::handle message, py::handle signature,
                    py::handle public_key) {
    py::object holder;
    const SignatureContext& ctx = context_of(state, self, holder);
    const ByteView msg = ByteView::require(message, "the message");
    const ByteView sig = ByteView::require(signature, "the signature");
    const ByteView pk = ByteView::require(public_key, "the public key");
    return ks::py::run_unlocked([&] { return ctx.verify(msg.span(), sig.span(), pk.span()); });
}

std::string context_repr(State& state, py::handle self) {
    py::object holder;
    const SignatureContext& ctx = context_of(state, self, holder);
    return std::string("<SignatureContext ") + mechanism_name(ctx) +
           (ctx.has_secret_key() ? " with a secret key>" : ">");
}

}  // namespace ks::lattice
