// Multi-phase initialisation for the library's extension modules.
//
// PyInit_<name> only returns the module definition; the host creates the
// module object and then runs the exec step, which makes the module's State
// and fills the module. An error raised by the exec step makes the host's
// import fail with that error, and the half-built module is not left
// registered. Only the main interpreter may import a module (see
// refuse_other_interpreters).
#pragma once

#include <pybind11/pybind11.h>

#include "py_module_state.hpp"

namespace ks::py {

// The exec step of KS_MODULE: `Exec(module, state)` fills the module and its
// State, made just before. Not noexcept: see run_module_exec.
template <class State, void (*Exec)(pybind11::module_, State&)>
int exec_with_state(PyObject* module) {
    return run_module_exec(
        module, []() -> ModuleStateBase* { return new State(); },
        [](pybind11::module_ m, ModuleStateBase& state) { Exec(m, static_cast<State&>(state)); });
}

}  // namespace ks::py

// The module `name`, whose exec step is `void exec(pybind11::module_, State&)`.
#define KS_MODULE(name, State, doc, exec)                                                         \
    static PyModuleDef_Slot ks_slots_##name[] = {                                                 \
        {Py_mod_exec, reinterpret_cast<void*>(&::ks::py::exec_with_state<State, exec>)},          \
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},               \
        {0, nullptr},                                                                             \
    };                                                                                            \
    static PyModuleDef ks_def_##name = {                                                          \
        PyModuleDef_HEAD_INIT, #name, doc, sizeof(::ks::py::ModuleStateBase*), nullptr,           \
        ks_slots_##name, &::ks::py::module_traverse, &::ks::py::module_clear, &::ks::py::module_free, \
    };                                                                                            \
    extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##name() {                 \
        return PyModuleDef_Init(&ks_def_##name);                                                  \
    }
