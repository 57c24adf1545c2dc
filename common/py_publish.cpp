/*
 * Backs the publishing header with the steps that need no templates. It checks a parameter list
 * against the shape worked out from a native callable, builds a class by calling type on the
 * namespace ClassBuilder filled, and looks up module globals. MemberSnapshot records what a lookup
 * on a class and its bases found for each name. unchanged() repeats those lookups and, once they
 * match, lets the class's version tag stand in for them until the host clears it.
 */
#include "py_publish.hpp"

#include <stdexcept>

namespace ks::py {

namespace py = pybind11;

namespace detail {

void check_shape(const Params& params, std::size_t named, bool takes_varargs, bool takes_varkw, const char* name) {
    // The named count, *args and **kwargs must all agree. A mismatch is a programming error found
    // at publishing time, hence logic_error rather than a host exception.
    if (params.names.size() != named || params.varargs != takes_varargs || params.varkw != takes_varkw) {
        throw std::logic_error(std::string("the parameter list of ") + name +
                               " does not match the native function's parameters");
    }
}

}  // namespace detail

ClassBuilder::ClassBuilder(py::handle module, const char* name, const char* doc)
    : module_(module), name_(name), doc_(doc) {}

py::object ClassBuilder::build(py::tuple bases) {
    ns_["__module__"] = module_.attr("__name__");
    ns_["__qualname__"] = name_;
    if (doc_ != nullptr) ns_["__doc__"] = doc_;
    // Calls type(name, bases, ns) as a class statement would; with the empty default bases the
    // class derives from object.
    return steal_or_throw(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "sOO", name_.c_str(),
                                                bases.ptr(), ns_.ptr()));
}

py::object ClassBuilder::wrap(PyObject* (*wrapper)(PyObject*), const py::object& fn) {
    return steal_or_throw(wrapper(fn.ptr()));
}

py::object ClassBuilder::make_property(const py::object& getter, const char* doc) {
    return steal_or_throw(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyProperty_Type), "OOOs", getter.ptr(),
                                                Py_None, Py_None, doc));
}

PyObject* find_module_global(py::handle module, py::handle name) {
    PyObject* globals = PyModule_GetDict(module.ptr());
    if (globals == nullptr) throw py::error_already_set();
    PyObject* value = PyDict_GetItemWithError(globals, name.ptr());
    // Null with no error set means the name is absent; null with an error set means the lookup
    // itself failed, such as a key's __eq__ raising.
    if (value == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

py::object module_global(py::handle module, py::handle name) {
    if (PyObject* value = find_module_global(module, name)) return py::reinterpret_borrow<py::object>(value);
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
    throw py::error_already_set();
}

namespace {

PyTypeObject* as_type(py::handle cls) {
    if (!PyType_Check(cls.ptr())) throw std::logic_error("a member snapshot of something that is not a class");
    return reinterpret_cast<PyTypeObject*>(cls.ptr());
}

// What the host finds for `name` on `type` and its bases (borrowed), or null.
PyObject* type_lookup(PyTypeObject* type, PyObject* name) {
    return _PyType_Lookup(type, name);
}

}  // namespace

MemberSnapshot::MemberSnapshot(py::handle cls, std::initializer_list<const char*> names)
    : cls_(py::reinterpret_borrow<py::object>(cls)) {
    also(cls, names);
}

MemberSnapshot& MemberSnapshot::also(py::handle base, std::initializer_list<const char*> names) {
    PyTypeObject* type = as_type(base);
    for (const char* text : names) {
        py::str name = interned(text);
        PyObject* found = type_lookup(type, name.ptr());
        // The one-item tuple keeps a strong reference to what was found, so the identity compare
        // in unchanged() never meets a freed object's reused address; the empty tuple records that
        // nothing was found.
        py::tuple what = found != nullptr ? py::make_tuple(py::handle(found)) : py::tuple();
        entries_.append(py::make_tuple(base, name, what));
    }
    // The new entries are unchecked, so a tag vouched for earlier no longer covers them.
    vouched_tag_ = 0;
    return *this;
}

bool MemberSnapshot::unchanged() {
    // A default-made snapshot has no class and never vouches.
    if (!cls_) return false;
    // Its metaclass too: type.__call__ is what builds the instances.
    if (!Py_IS_TYPE(cls_.ptr(), &PyType_Type)) return false;
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    // The fast path: the same tag, still valid, means neither the class nor a base changed since
    // the last full check.
    if (vouched_tag_ != 0 && type->tp_version_tag == vouched_tag_ &&
        PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) {
        return true;
    }
    vouched_tag_ = 0;
    for (py::handle entry : entries_) {
        PyObject* owner = PyTuple_GET_ITEM(entry.ptr(), 0);
        PyObject* name = PyTuple_GET_ITEM(entry.ptr(), 1);
        PyObject* what = PyTuple_GET_ITEM(entry.ptr(), 2);
        PyObject* expected = PyTuple_GET_SIZE(what) != 0 ? PyTuple_GET_ITEM(what, 0) : nullptr;
        // Compared by identity, so an equal but different object counts as a change.
        if (type_lookup(reinterpret_cast<PyTypeObject*>(owner), name) != expected) return false;
    }
    // No host code ran since the look-ups: the tag given now covers them.
    if (PyUnstable_Type_AssignVersionTag(type) != 0) vouched_tag_ = type->tp_version_tag;
    // If no tag could be assigned, the lookups still matched, but the next call repeats them.
    return true;
}

}  // namespace ks::py
