#include "py_module_state.hpp"

#include <cxxabi.h>

#include "py_c_api.hpp"
#include "py_exit_gate.hpp"
#include "py_function.hpp"

namespace ks::py {

namespace {

// The module's own memory holds one pointer: its State, null before the
// exec step and after the module is cleared.
ModuleStateBase** slot_of(PyObject* module) { return static_cast<ModuleStateBase**>(PyModule_GetState(module)); }

// Deletes the State, the slot emptied first: releasing its objects may run
// host code that looks for the state again.
void drop_state(PyObject* module) {
    ModuleStateBase** slot = slot_of(module);
    if (slot == nullptr) return;
    ModuleStateBase* state = *slot;
    *slot = nullptr;
    delete state;
}

}  // namespace

ModuleStateBase* state_or_null(pybind11::handle module) {
    if (!PyModule_Check(module.ptr())) return nullptr;
    PyModuleDef* def = PyModule_GetDef(module.ptr());
    if (def == nullptr || def->m_traverse != &module_traverse) {
        PyErr_Clear();
        return nullptr;
    }
    return *slot_of(module.ptr());
}

int module_traverse(PyObject* module, visitproc visit, void* arg) {
    ModuleStateBase** slot = slot_of(module);
    ModuleStateBase* state = slot ? *slot : nullptr;
    if (state == nullptr) return 0;
    Py_VISIT(state->function_type_.ptr());
    if (const int failed = state->errors_.traverse(visit, arg)) return failed;
    return state->traverse_refs(visit, arg);
}

int module_clear(PyObject* module) {
    drop_state(module);
    return 0;
}

void module_free(void* module) { drop_state(static_cast<PyObject*>(module)); }

bool refuse_other_interpreters(PyObject* module) {
    if (PyInterpreterState_Get() == PyInterpreterState_Main()) return false;
    PyObject* name = PyModule_GetNameObject(module);
    if (name != nullptr) {
        PyErr_Format(PyExc_ImportError, "module %U can only be imported by the main interpreter", name);
        Py_DECREF(name);
    }
    return true;
}

int run_module_exec(PyObject* module, ModuleStateBase* (*make)(),
                    void (*fill)(pybind11::module_, ModuleStateBase&)) {
    if (refuse_other_interpreters(module)) return -1;
    ModuleStateBase** slot = slot_of(module);
    try {
        prepare_pybind11();
        *slot = make();
        (*slot)->module_ = module;
        (*slot)->function_type_ = make_function_type(module);
        fill(pybind11::reinterpret_borrow<pybind11::module_>(module), **slot);
        ExitGate::install();
        return 0;
    } catch (abi::__forced_unwind&) {
        throw;  // the host ending this thread at shutdown, within an import the fill ran
    } catch (...) {
        ErrorTable::set_host_error(*slot);
        return -1;
    }
}

}  // namespace ks::py
