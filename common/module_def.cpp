/*
 * Runs a module's exec step: it refuses other interpreters, prepares pybind11's internals, fills
 * the module, and returns -1 with a host error on any exception.
 */
#include "module_def.hpp"

#include "py_errors.hpp"

namespace ks::py {

int run_module_exec(PyObject* module, ExecFn fill) noexcept {
    if (refuse_other_interpreters(module)) return -1;
    try {
        pybind11::detail::get_internals();
        fill(pybind11::reinterpret_borrow<pybind11::module_>(module));
        return 0;
    } catch (...) {
        set_host_error_from_current_exception();
        return -1;
    }
}

}  // namespace ks::py
