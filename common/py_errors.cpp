/*
 * Raises host errors from C++ text or host objects, and turns the exception being handled into a
 * host error. A module's registered rules are tried first, in their order, and the fixed defaults
 * are used after them.
 */
#include "py_errors.hpp"

#include <exception>
#include <new>

#include "py_module_state.hpp"

namespace ks::py {

namespace py = pybind11;

void detail::set_error_text(py::handle kind, std::string_view message) noexcept {
    // Decoded leniently: a message that quotes broken text must still be raised.
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (text == nullptr) return;  // MemoryError is set
    PyErr_SetObject(kind.ptr(), text);
    Py_DECREF(text);
}

void throw_host_error(py::handle kind, std::string_view message) {
    detail::set_error_text(kind, message);
    throw py::error_already_set();
}

void throw_host_error(py::handle kind, py::handle value) {
    PyErr_SetObject(kind.ptr(), value.ptr());
    throw py::error_already_set();
}

void set_host_error_from_current_exception() noexcept {
    try {
        // Rethrowing the exception being handled lets the catch clauses sort it by type. With no
        // exception active, `throw;` calls std::terminate.
        throw;
    } catch (py::error_already_set& e) {
        // Hands the saved host error back to the interpreter as the pending error.
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        detail::set_error_text(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ error");
    }
}

void ErrorTable::set_host_error(ModuleStateBase* state) {
    if (state != nullptr) {
        for (const Entry& entry : state->errors_.rules_) {
            // The first rule that reports having set the error ends the search; if none does, the
            // defaults apply.
            if (entry.rule(entry.kind, *state)) return;
        }
    }
    set_host_error_from_current_exception();
}

int ErrorTable::traverse(visitproc visit, void* arg) const {
    // Py_VISIT returns at once when the visitor returns nonzero.
    for (const Entry& entry : rules_) Py_VISIT(entry.kind.ptr());
    return 0;
}

}  // namespace ks::py
