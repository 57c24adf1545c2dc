// The host object behind every callable a module publishes: a vectorcall
// function with a name, a qualified name, a doc, a text signature that
// `inspect.signature` and `help()` read, and one small argument parser.
//
// It binds as a method the way a function written in the host language
// does, and its type carries Py_TPFLAGS_METHOD_DESCRIPTOR, so the host calls
// a method published on a class without making a bound method first.
// py_publish.hpp builds these from typed C++ callables.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace ks::py {

class ModuleStateBase;

inline constexpr struct PositionalOnlyMarker {} pos_only{};  // "/": the parameters before it are positional only
inline constexpr struct KeywordOnlyMarker {} kw_only{};      // "*": the parameters after it are keyword only

// One entry of a published callable's parameter list, in the order of a
// host `def`: arg("x"), arg("y") = default, pos_only, kw_only,
// varargs("args"), varkw("kwargs").
class Param {
public:
    enum class Kind { Named, PositionalOnlyEnd, KeywordOnlyStart, VarArgs, VarKeywords };

    Param(const char* name) : kind_(Kind::Named), name_(name) {}  // NOLINT: {"message"} reads well
    Param(PositionalOnlyMarker) : kind_(Kind::PositionalOnlyEnd) {}
    Param(KeywordOnlyMarker) : kind_(Kind::KeywordOnlyStart) {}

    // A default value. Its text in the signature is its repr when it is
    // None, a bool, an int, a float or a str or bytes (for subclasses such
    // as enumeration members, the repr of the value); other defaults need
    // shown_as().
    template <class T>
    Param operator=(T&& value) && {
        if constexpr (std::is_base_of_v<pybind11::handle, std::remove_cvref_t<T>>) {
            default_ = pybind11::reinterpret_borrow<pybind11::object>(value);
        } else {
            default_ = pybind11::cast(std::forward<T>(value));
        }
        return std::move(*this);
    }
    // The default's text in the signature, an expression the host can
    // evaluate in the module's namespace ("LatticeLevel.LEVEL_65").
    Param shown_as(const char* text) && {
        shown_as_ = text;
        return std::move(*this);
    }

    Kind kind() const { return kind_; }
    const char* name() const { return name_; }
    const pybind11::object& default_value() const { return default_; }
    const char* shown_as() const { return shown_as_; }

private:
    friend Param varargs(const char*);
    friend Param varkw(const char*);
    Param(Kind kind, const char* name) : kind_(kind), name_(name) {}

    Kind kind_;
    const char* name_ = nullptr;
    pybind11::object default_;
    const char* shown_as_ = nullptr;
};

inline Param arg(const char* name) { return Param(name); }
inline Param varargs(const char* name) { return Param(Param::Kind::VarArgs, name); }
inline Param varkw(const char* name) { return Param(Param::Kind::VarKeywords, name); }

// A parameter list checked and compiled for the parser.
struct Params {
    static constexpr std::size_t kMaxNamed = 32;

    // `leading` ("self", "cls" or nullptr) goes first, positional or keyword.
    // Throws std::logic_error for a list the host would refuse as a `def`.
    Params(const char* leading, std::initializer_list<Param> list);

    std::vector<pybind11::object> names;     // interned; every named parameter, in order
    std::vector<pybind11::object> defaults;  // aligned with names; empty when required
    std::size_t positional_only = 0;         // the first this many cannot be keywords
    std::size_t positional = 0;              // the first this many can be positional
    bool varargs = false;
    bool varkw = false;
    std::string text_signature;              // "(self, message, level=65)"
};

struct NativeFunction;

// Runs the native callable on parsed arguments: `slots` holds one borrowed
// object per named parameter (defaults filled in), `varargs` a tuple and
// `varkw` a dict when the list declares them. Returns a new reference, or
// null with the host error set. The one thing that passes out of it is the
// host's ending of the thread (pthread_exit, while it shuts down) when
// host code it runs asks for the GIL again: hence not noexcept.
using NativeCall = PyObject* (*)(NativeFunction* fn, PyObject* const* slots, PyObject* varargs, PyObject* varkw);

struct NativeFunction {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    NativeCall call;
    PyObject* module;             // the publishing module, whose State `state_slot` points into
    ModuleStateBase** state_slot;  // null once the function is cleared
    Params* params;
    PyObject* name;
    PyObject* qualname;
    PyObject* doc;  // None when there is none
};

// The State of the module that published `fn`, or null once it is gone.
inline ModuleStateBase* function_state(const NativeFunction* fn) {
    return fn->state_slot ? *fn->state_slot : nullptr;
}

// The name the function's argument errors start with: "Class.method".
const char* function_label(const NativeFunction* fn);

// TypeError "<qualname>() argument 'x' must be <expected>, not <type>":
// names the parameter and the type, never the value.
[[noreturn]] void throw_argument_type_error(const NativeFunction* fn, std::size_t slot, const char* expected,
                                            PyObject* given);

// A new function of the module's function type.
pybind11::object make_function(ModuleStateBase& state, NativeCall call, Params params, const char* name,
                               const std::string& qualname, const char* doc);

// The module's function type; made once per module by the exec step.
pybind11::object make_function_type(pybind11::handle module);

}  // namespace ks::py
