// Multi-phase initialisation for the library's extension modules.
//
// PyInit_<name> only returns the module definition; the host creates the
// module object and then runs the exec step, in which pybind11 fills the
// module. An error raised by the exec step makes the host's import fail with
// that error, and the half-built module is not left registered.
#pragma once

#include <pybind11/pybind11.h>

namespace ks::py {

using ExecFn = void (*)(pybind11::module_);

// Runs `fill` on the module and turns any C++ exception into a host error.
int run_module_exec(PyObject* module, ExecFn fill) noexcept;

}  // namespace ks::py

#define KS_MULTIPHASE_MODULE(name, doc, fill)                                                    \
    static int ks_exec_##name(PyObject* module) { return ::ks::py::run_module_exec(module, fill); } \
    static PyModuleDef_Slot ks_slots_##name[] = {                                                 \
        {Py_mod_exec, reinterpret_cast<void*>(&ks_exec_##name)},                                  \
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},               \
        {0, nullptr},                                                                             \
    };                                                                                            \
    static PyModuleDef ks_def_##name = {                                                          \
        PyModuleDef_HEAD_INIT, #name, doc, 0, nullptr, ks_slots_##name, nullptr, nullptr, nullptr, \
    };                                                                                            \
    extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##name() {                 \
        return PyModuleDef_Init(&ks_def_##name);                                                  \
    }
