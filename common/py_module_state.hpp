// One State per module object: created by the module's exec step, kept in
// the module's own memory (PyModule state), reached from native code through
// the published callable or the module, and freed with the module.
//
// A module's State holds the host objects it works with (imported classes
// and functions, its own classes, interned names) and its native caches;
// nothing of it lives in a process-wide variable, so two module objects made
// from one shared object never see each other's state.
#pragma once

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <tuple>

#include "py_errors.hpp"

namespace ks::py {

// The host's one copy of `text`, for attribute and key look-ups on hot paths.
inline pybind11::str interned(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (name == nullptr) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::str>(name);
}

class ModuleStateBase {
public:
    virtual ~ModuleStateBase() = default;
    ModuleStateBase(const ModuleStateBase&) = delete;
    ModuleStateBase& operator=(const ModuleStateBase&) = delete;

    // The module this state belongs to; borrowed, since the module owns the state.
    pybind11::handle module() const { return module_; }
    // The type of the callables published by this module (py_function.hpp).
    PyTypeObject* function_type() const { return reinterpret_cast<PyTypeObject*>(function_type_.ptr()); }

protected:
    ModuleStateBase() = default;
    ErrorTable errors_;

private:
    friend class ErrorTable;
    friend int module_traverse(PyObject*, visitproc, void*);
    friend int run_module_exec(PyObject*, ModuleStateBase* (*)(), void (*)(pybind11::module_, ModuleStateBase&));

    // Visits the host objects of the derived State.
    virtual int traverse_refs(visitproc visit, void* arg) = 0;

    PyObject* module_ = nullptr;
    pybind11::object function_type_;
};

// The base of a module's `State`. The State lists every host object it
// holds in `auto refs() { return std::tie(a, b, ...); }`, so that the
// collector sees them; its destructor releases them with the module.
template <class Derived>
class ModuleState : public ModuleStateBase {
public:
    // The native exception type E becomes the host error `kind`, with
    // e.what() as its message.
    template <class E>
    void translate(pybind11::handle kind) {
        errors_.add(&rule_with_message<E>, kind);
    }

    // E becomes whatever `Convert` raises with throw_host_error. Convert
    // takes (const E&) or (const E&, Derived&).
    template <class E, auto Convert>
    void translate() {
        errors_.add(&rule_with_converter<E, Convert>, pybind11::handle());
    }

private:
    int traverse_refs(visitproc visit, void* arg) final {
        return std::apply(
            [&](auto&... ref) {
                int failed = 0;
                ((failed = failed ? failed : (ref.ptr() ? visit(ref.ptr(), arg) : 0)), ...);
                return failed;
            },
            static_cast<Derived*>(this)->refs());
    }

    template <class E>
    static bool rule_with_message(pybind11::handle kind, ModuleStateBase&) {
        try {
            throw;
        } catch (const E& e) {
            detail::set_error_text(kind, e.what());
            return true;
        } catch (...) {
            return false;
        }
    }

    template <class E, auto Convert>
    static bool rule_with_converter(pybind11::handle, ModuleStateBase& state) {
        try {
            throw;
        } catch (const E& e) {
            try {
                if constexpr (std::is_invocable_v<decltype(Convert), const E&, Derived&>) {
                    Convert(e, static_cast<Derived&>(state));
                } else {
                    Convert(e);
                }
                PyErr_SetString(PyExc_SystemError, "an error converter returned without raising");
            } catch (abi::__forced_unwind&) {
                throw;  // the host ending this thread at shutdown, within host code Convert ran
            } catch (...) {
                set_host_error_from_current_exception();
            }
            return true;
        } catch (...) {
            return false;
        }
    }
};

// The State of a module made by KS_MODULE, or null.
ModuleStateBase* state_or_null(pybind11::handle module);

// Hooks of the module definition (py_module_def.hpp).
int module_traverse(PyObject* module, visitproc visit, void* arg);
int module_clear(PyObject* module);
void module_free(void* module);

// Sets ImportError and answers true in any interpreter but the main one:
// pybind11 keeps its tables process-wide, so a module loaded by a second
// interpreter would share, and on its end break, the first one's.
bool refuse_other_interpreters(PyObject* module);

// The exec step: refuses any interpreter but the main one (pybind11 keeps
// process-wide tables), makes the State with `make`, then runs `fill`. An
// exception makes the import fail with its host error; only the host's
// ending of the thread at shutdown passes on.
int run_module_exec(PyObject* module, ModuleStateBase* (*make)(), void (*fill)(pybind11::module_, ModuleStateBase&));

}  // namespace ks::py
