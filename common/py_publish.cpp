#include "py_publish.hpp"

#include <stdexcept>

namespace ks::py {

namespace pyb = pybind11;

namespace detail {

void check_shape(const Params& params, std::size_t named, bool takes_varargs, bool takes_varkw, const char* name) {
    if (params.names.size() != named || params.varargs != takes_varargs || params.varkw != takes_varkw) {
        throw std::logic_error(std::string("the parameter list of ") + name +
                               " does not match the native function's parameters");
    }
}

}  // namespace detail

ClassBuilder::ClassBuilder(pyb::handle module, const char* name, const char* doc)
    : module_(module), name_(name), doc_(doc) {}

pyb::object ClassBuilder::build(pyb::tuple bases) {
    ns_["__module__"] = module_.attr("__name__");
    ns_["__qualname__"] = name_;
    if (doc_ != nullptr) ns_["__doc__"] = doc_;
    PyObject* cls = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "sOO", name_.c_str(),
                                          bases.ptr(), ns_.ptr());
    if (cls == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(cls);
}

pyb::object ClassBuilder::wrap(PyObject* (*wrapper)(PyObject*), const pyb::object& fn) {
    PyObject* wrapped = wrapper(fn.ptr());
    if (wrapped == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(wrapped);
}

pyb::object ClassBuilder::make_property(const pyb::object& getter, const char* doc) {
    PyObject* property = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyProperty_Type), "OOOs", getter.ptr(),
                                               Py_None, Py_None, doc);
    if (property == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(property);
}

}  // namespace ks::py
