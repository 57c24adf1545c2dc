#include "py_class.hpp"

#include <cstring>
#include <string>

namespace ks::py {
namespace {

constexpr const char* kInvokedWith = "\nInvoked with: ";

// Calls the pybind11 function held as `inner`; a refusal of the arguments
// comes back without the arguments' values.
PyObject* call_hiding_values(PyObject* inner, PyObject* args, PyObject* kwargs) {
    PyObject* result = PyObject_Call(inner, args, kwargs);
    if (result != nullptr || !PyErr_ExceptionMatches(PyExc_TypeError)) return result;

    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* text = value ? PyObject_Str(value) : nullptr;
    const char* message = text ? PyUnicode_AsUTF8(text) : nullptr;
    const char* cut = message ? std::strstr(message, kInvokedWith) : nullptr;
    if (cut == nullptr || std::strstr(message, "incompatible function arguments") == nullptr) {
        Py_XDECREF(text);
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return nullptr;
    }
    const std::string kept(message, static_cast<std::size_t>(cut - message));
    Py_DECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_SetString(PyExc_TypeError, kept.c_str());
    return nullptr;
}

}  // namespace

pyb::object hide_argument_values(const pyb::cpp_function& fn, pyb::handle module_name) {
    // The definition must outlive the function made from it; modules load
    // once per process, so each function's definition is simply kept.
    const std::string name = pyb::str(fn.attr("__name__"));
    const pyb::object doc_object = fn.attr("__doc__");
    const std::string doc = doc_object.is_none() ? std::string() : std::string(pyb::str(doc_object));
    auto* def = new PyMethodDef{strdup(name.c_str()),
                                reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_hiding_values)),
                                METH_VARARGS | METH_KEYWORDS, strdup(doc.c_str())};
    PyObject* wrapper = PyCFunction_NewEx(def, fn.ptr(), module_name.ptr());
    if (wrapper == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(wrapper);
}

}  // namespace ks::py
