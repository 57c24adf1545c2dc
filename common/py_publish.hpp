// Publishing typed C++ callables to the host: as methods, class methods,
// static methods, read-only properties and __init__ of a plain class made
// with type() (ClassBuilder), and as module-level functions (def).
//
// The callable is a template argument (a function or a lambda without
// captures), so each one gets its own call path with no lookup at call time.
// Its parameters, in order:
//   - optionally `State&`, the publishing module's State;
//   - one per host parameter: `self` or `cls` first where the kind has one,
//     then the list's named parameters, `*args` and `**kwargs`, in the
//     list's order. Each is taken as pybind11::handle, pybind11::object or
//     PyObject* (borrowed), pybind11::args / pybind11::kwargs for the two
//     catch-alls, std::string or std::string_view (text only, as UTF-8), or
//     any other type pybind11 can convert (int, double, ...); a value of
//     the wrong type is refused with the argument-error form below.
// It returns void (None), a pybind11 object, PyObject* (a new reference) or
// anything pybind11 can convert. Host state lives in the State, never in
// captures: the collector sees the State and nothing else.
//
// Argument errors are TypeErrors that start "Class.method() " and name
// parameters and types, never the values passed.
#pragma once

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "py_c_api.hpp"
#include "py_exit_gate.hpp"
#include "py_function.hpp"
#include "py_module_state.hpp"

namespace ks::py {

namespace detail {

namespace py = pybind11;

template <class T>
struct callable_traits : callable_traits<decltype(&T::operator())> {};
template <class R, class... A>
struct callable_traits<R (*)(A...)> {
    using result = R;
    using args = std::tuple<A...>;
};
template <class R, class... A>
struct callable_traits<R (*)(A...) noexcept> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const noexcept> : callable_traits<R (*)(A...)> {};

template <class T>
constexpr bool is_state = std::is_lvalue_reference_v<T> && std::is_base_of_v<ModuleStateBase, std::remove_cvref_t<T>>;

template <class T>
using bare = std::remove_cvref_t<T>;

template <class T>
constexpr bool is_varargs = std::is_same_v<bare<T>, py::args>;
template <class T>
constexpr bool is_varkw = std::is_same_v<bare<T>, py::kwargs>;

// pybind11's str, dict and kin check their type loosely (str takes bytes):
// a host parameter is taken whole, as object or handle, and checked in the body.
template <class T>
constexpr bool is_loose_object = std::is_base_of_v<py::handle, bare<T>> && !std::is_same_v<bare<T>, py::handle> &&
                                 !std::is_same_v<bare<T>, py::object> && !is_varargs<T> && !is_varkw<T>;

// Loads one host parameter into the C++ parameter type T.
template <class T, class = void>
struct ArgLoader {
    static_assert(!is_loose_object<T>, "take host parameters as pybind11::object or pybind11::handle");
    Caster<T> caster;
    void load(const NativeFunction* fn, std::size_t slot, PyObject* value) {
        if (!caster.load(value, true)) {
            throw_argument_type_error(fn, slot, Caster<T>::name.text, value);
        }
    }
    decltype(auto) get() { return cast_loaded<T>(std::move(caster)); }
};

template <class T>
struct ArgLoader<T, std::enable_if_t<std::is_same_v<bare<T>, PyObject*> || std::is_same_v<bare<T>, py::handle> ||
                                     std::is_same_v<bare<T>, py::object> || is_varargs<T> || is_varkw<T>>> {
    PyObject* value = nullptr;
    void load(const NativeFunction*, std::size_t, PyObject* given) { value = given; }
    bare<T> get() const {
        if constexpr (std::is_same_v<bare<T>, PyObject*>) {
            return value;
        } else if constexpr (std::is_same_v<bare<T>, py::handle>) {
            return py::handle(value);
        } else {
            return py::reinterpret_borrow<bare<T>>(value);
        }
    }
};

// Text parameters take text only: pybind11's own caster also takes bytes.
template <class T>
struct ArgLoader<T, std::enable_if_t<std::is_same_v<bare<T>, std::string> || std::is_same_v<bare<T>, std::string_view>>> {
    std::string_view text;
    void load(const NativeFunction* fn, std::size_t slot, PyObject* value) {
        if (!PyUnicode_Check(value)) throw_argument_type_error(fn, slot, "str", value);
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(value, &size);
        if (data == nullptr) throw py::error_already_set();
        text = std::string_view(data, static_cast<std::size_t>(size));
    }
    bare<T> get() const { return bare<T>(text); }
};

template <class R>
PyObject* to_host(R&& result) {
    using B = bare<R>;
    if constexpr (std::is_same_v<B, PyObject*>) {
        return result;  // a new reference, as the C API hands them out
    } else if constexpr (std::is_same_v<B, py::handle>) {
        return Py_XNewRef(result.ptr());
    } else if constexpr (std::is_base_of_v<py::object, B>) {
        return B(std::forward<R>(result)).release().ptr();
    } else {
        return Caster<B>::cast(std::forward<R>(result), py::return_value_policy::move, nullptr).ptr();
    }
}

// What a callable F asks for, worked out from its parameter types.
template <auto F>
struct Shape {
    using traits = callable_traits<std::remove_cv_t<decltype(F)>>;
    using all = typename traits::args;
    static constexpr std::size_t arity = std::tuple_size_v<all>;
    static constexpr bool wants_state = [] {
        if constexpr (arity == 0) {
            return false;
        } else {
            return is_state<std::tuple_element_t<0, all>>;
        }
    }();
    static constexpr std::size_t first_host = wants_state ? 1 : 0;
    static constexpr std::size_t host_count = arity - first_host;

    template <std::size_t I>
    using host_arg = std::tuple_element_t<first_host + I, all>;

    // For each host parameter: its slot among the named ones, or a marker.
    static constexpr std::size_t kVarArgs = static_cast<std::size_t>(-1);
    static constexpr std::size_t kVarKw = static_cast<std::size_t>(-2);
    static constexpr auto sources = []<std::size_t... I>(std::index_sequence<I...>) {
        std::array<std::size_t, sizeof...(I) + 1> out{};
        std::size_t next = 0;
        ((out[I] = is_varargs<host_arg<I>> ? kVarArgs : is_varkw<host_arg<I>> ? kVarKw : next++), ...);
        out[sizeof...(I)] = next;  // the number of named parameters
        return out;
    }(std::make_index_sequence<host_count>{});
    static constexpr std::size_t named_count = sources[host_count];
    static constexpr bool takes_varargs = [] {
        for (std::size_t i = 0; i < host_count; ++i) {
            if (sources[i] == kVarArgs) return true;
        }
        return false;
    }();
    static constexpr bool takes_varkw = [] {
        for (std::size_t i = 0; i < host_count; ++i) {
            if (sources[i] == kVarKw) return true;
        }
        return false;
    }();
};

template <auto F, class StateArg, std::size_t... I>
PyObject* invoke([[maybe_unused]] NativeFunction* fn, [[maybe_unused]] PyObject* const* slots,
                 [[maybe_unused]] PyObject* varargs, [[maybe_unused]] PyObject* varkw,
                 [[maybe_unused]] StateArg* state, std::index_sequence<I...>) {
    using S = Shape<F>;
    std::tuple<ArgLoader<typename S::template host_arg<I>>...> loaders;
    [[maybe_unused]] const auto source_of = [&](std::size_t source) {
        return source == S::kVarArgs ? varargs : source == S::kVarKw ? varkw : slots[source];
    };
    (std::get<I>(loaders).load(fn, S::sources[I], source_of(S::sources[I])), ...);
    using R = typename S::traits::result;
    if constexpr (std::is_void_v<R>) {
        if constexpr (S::wants_state) {
            F(*state, std::get<I>(loaders).get()...);
        } else {
            F(std::get<I>(loaders).get()...);
        }
        Py_RETURN_NONE;
    } else if constexpr (S::wants_state) {
        return to_host(F(*state, std::get<I>(loaders).get()...));
    } else {
        return to_host(F(std::get<I>(loaders).get()...));
    }
}

// The NativeCall of F: state, conversions, the call, errors.
template <auto F>
PyObject* call_native(NativeFunction* fn, PyObject* const* slots, PyObject* varargs, PyObject* varkw) {
    using S = Shape<F>;
    const NativeCallScope scope;
    try {
        if constexpr (S::wants_state) {
            using State = bare<std::tuple_element_t<0, typename S::all>>;
            ModuleStateBase* state = function_state(fn);
            if (state == nullptr) throw_host_error(PyExc_RuntimeError, "the module has no state: already cleared");
            return invoke<F>(fn, slots, varargs, varkw, static_cast<State*>(state),
                             std::make_index_sequence<S::host_count>{});
        } else {
            return invoke<F>(fn, slots, varargs, varkw, static_cast<void*>(nullptr),
                             std::make_index_sequence<S::host_count>{});
        }
    } catch (abi::__forced_unwind&) {
        throw;  // the host ending this thread at shutdown: see NativeCall
    } catch (...) {
        ErrorTable::set_host_error(function_state(fn));
        return nullptr;
    }
}

// Checks the list against F's parameters; std::logic_error when they differ.
void check_shape(const Params& params, std::size_t named, bool takes_varargs, bool takes_varkw, const char* name);

template <auto F>
py::object publish(py::handle module, const char* leading, std::initializer_list<Param> list, const char* name,
                   const std::string& qualname, const char* doc) {
    using S = Shape<F>;
    Params params(leading, list);
    check_shape(params, S::named_count, S::takes_varargs, S::takes_varkw, name);
    ModuleStateBase* state = state_or_null(module);
    if (state == nullptr) throw std::logic_error("publishing before the module's State exists");
    return make_function(*state, &call_native<F>, std::move(params), name, qualname, doc);
}

}  // namespace detail

// A plain host class, made with type(name, bases, namespace): instances keep
// a __dict__, the class may be subclassed and its attributes reassigned.
class ClassBuilder {
public:
    ClassBuilder(pybind11::handle module, const char* name, const char* doc = nullptr);

    // __init__(self, ...): F returns void.
    template <auto F>
    ClassBuilder& init(std::initializer_list<Param> params, const char* doc = nullptr) {
        static_assert(std::is_void_v<typename detail::Shape<F>::traits::result>, "__init__ returns nothing");
        ns_["__init__"] = detail::publish<F>(module_, "self", params, "__init__", qualify("__init__"), doc);
        return *this;
    }

    // An instance method: F takes self first.
    template <auto F>
    ClassBuilder& method(const char* name, std::initializer_list<Param> params, const char* doc = nullptr) {
        ns_[name] = detail::publish<F>(module_, "self", params, name, qualify(name), doc);
        return *this;
    }

    // A class method: F takes the class first.
    template <auto F>
    ClassBuilder& class_method(const char* name, std::initializer_list<Param> params, const char* doc = nullptr) {
        ns_[name] = wrap(PyClassMethod_New, detail::publish<F>(module_, "cls", params, name, qualify(name), doc));
        return *this;
    }

    template <auto F>
    ClassBuilder& static_method(const char* name, std::initializer_list<Param> params, const char* doc = nullptr) {
        ns_[name] = wrap(PyStaticMethod_New, detail::publish<F>(module_, nullptr, params, name, qualify(name), doc));
        return *this;
    }

    // A read-only property: F(self) is its value; assigning or deleting it
    // raises AttributeError.
    template <auto F>
    ClassBuilder& property(const char* name, const char* doc = nullptr) {
        ns_[name] = make_property(detail::publish<F>(module_, "self", {}, name, qualify(name), doc), doc);
        return *this;
    }

    // The class namespace so far: for plain class attributes, or to hand to
    // dataclasses.make_dataclass in place of build().
    pybind11::dict& ns() { return ns_; }

    // type(name, bases, namespace), with __module__, __qualname__ and __doc__.
    pybind11::object build(pybind11::tuple bases = pybind11::tuple());

private:
    std::string qualify(const char* member) const { return name_ + "." + member; }
    static pybind11::object wrap(PyObject* (*wrapper)(PyObject*), const pybind11::object& fn);
    static pybind11::object make_property(const pybind11::object& getter, const char* doc);

    pybind11::handle module_;
    std::string name_;
    const char* doc_;
    pybind11::dict ns_;
};

// A module-level function, set as the module's attribute `name`.
template <auto F>
void def(pybind11::module_ module, const char* name, std::initializer_list<Param> params, const char* doc = nullptr) {
    module.attr(name) = detail::publish<F>(module, nullptr, params, name, name, doc);
}

// The same function without setting it: a callback handed to host code.
template <auto F>
pybind11::object function(pybind11::handle module, const char* name, std::initializer_list<Param> params,
                          const char* doc = nullptr) {
    return detail::publish<F>(module, nullptr, params, name, name, doc);
}

// Whether `attr`, looked up on `self`, is the published function `native`
// bound to `self`: calling it then runs that function on `self`, and a
// caller may run the native work directly. False for any replacement, in a
// subclass or on the instance.
inline bool is_bound_native(pybind11::handle attr, pybind11::handle native, pybind11::handle self) {
    return PyMethod_Check(attr.ptr()) && PyMethod_GET_FUNCTION(attr.ptr()) == native.ptr() &&
           PyMethod_GET_SELF(attr.ptr()) == self.ptr();
}

// The module's global `name` as the module's own code would find it at this
// moment, or the host's NameError when it holds none.
pybind11::object module_global(pybind11::handle module, pybind11::handle name);
// The same, borrowed, or null when the module holds no such name.
PyObject* find_module_global(pybind11::handle module, pybind11::handle name);

// What some members of a class looked up to when this was made, and whether
// they still do. Native code that stands in for the host's calls through
// those members (building an instance, calling its methods, reading its
// attributes) may run only while they do: a replacement anywhere, on the
// class or on a base, is then called as the host would call it.
//
// Checked cheaply: once the members are found as made, the class's version
// tag vouches for them, and the host clears that tag whenever the class or
// one of its bases changes. A change undone finds the members as made again.
class MemberSnapshot {
public:
    MemberSnapshot() = default;
    // `names` looked up on `cls`, the class whose version tag vouches.
    MemberSnapshot(pybind11::handle cls, std::initializer_list<const char*> names);
    // More names, looked up on `base`: one of the class's bases.
    MemberSnapshot& also(pybind11::handle base, std::initializer_list<const char*> names);

    bool unchanged();

    auto refs() { return std::tie(cls_, entries_); }

private:
    pybind11::object cls_;
    pybind11::list entries_;  // (class, name, (what it found,) or () for nothing)
    unsigned int vouched_tag_ = 0;
};

}  // namespace ks::py
