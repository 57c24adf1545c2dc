#include "module_def.hpp"

#include <exception>

namespace ks::py {

int run_module_exec(PyObject* module, ExecFn fill) noexcept {
    try {
        pybind11::detail::get_internals();
        fill(pybind11::reinterpret_borrow<pybind11::module_>(module));
        return 0;
    } catch (pybind11::error_already_set& e) {
        e.restore();
    } catch (const pybind11::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown error while loading the module");
    }
    return -1;
}

}  // namespace ks::py
