// `json_reader_probe`: the native JSON reader of common/ for the tests, with
// a host callable as its object hook. Built only for the tests.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "json/py_json_reader.hpp"
#include "py_errors.hpp"
#include "py_module_def.hpp"
#include "py_publish.hpp"

namespace {

namespace py = pybind11;

// The module holds no host objects, so refs() ties nothing.
struct State : ks::py::ModuleState<State> {
    auto refs() { return std::tie(); }
};

// The host callables of one read.
struct Hooks {
    // All three are borrowed from the arguments of one loads() call and live only for that call.
    PyObject* object_hook;
    PyObject* one_member;
    PyObject* members;
};

// The context is the Hooks of this read. Returns object_hook's new reference, or null with the
// host error set when it raised.
PyObject* call_hook(void* context, PyObject* dict) {
    return PyObject_CallOneArg(static_cast<Hooks*>(context)->object_hook, dict);
}

// one_member(key, value); NotImplemented asks for the map after all.
PyObject* call_one_member(void* context, PyObject* key, PyObject* value) {
    PyObject* result = PyObject_CallFunctionObjArgs(static_cast<Hooks*>(context)->one_member, key, value, nullptr);
    // NotImplemented gives null with no host error set. A hook that raised gives null with the
    // error set.
    if (result == Py_NotImplemented) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

// members([(key, value), ...]) on the objects at one depth; NotImplemented
// asks for the map after all.
PyObject* call_members(void* context, PyObject* const* items, std::size_t count) {
    // items holds 2*count pointers, keys at even places and values at odd ones. Each pair becomes
    // one tuple in the list passed to members.
    py::list pairs;
    for (std::size_t k = 0; k < 2 * count; k += 2) {
        pairs.append(py::make_tuple(py::handle(items[k]), py::handle(items[k + 1])));
    }
    PyObject* result = PyObject_CallOneArg(static_cast<Hooks*>(context)->members, pairs.ptr());
    if (result == Py_NotImplemented) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

py::object loads(py::handle data, py::handle object_hook, const std::string& key_start, py::handle one_member,
                 py::handle members, unsigned members_depth) {
    // hook.context points at this stack Hooks, so every callback must run before loads returns.
    Hooks hooks{object_hook.ptr(), one_member.ptr(), members.ptr()};
    ks::json::ObjectHook hook;
    if (!object_hook.is_none()) {
        hook = {&call_hook, &hooks};
        // A key_start longer than one character raises ValueError. An empty one leaves
        // hook.key_start at its default.
        if (key_start.size() > 1) ks::py::throw_host_error(PyExc_ValueError, "key_start is one character");
        if (!key_start.empty()) hook.key_start = key_start[0];
        if (!one_member.is_none()) hook.one_member = &call_one_member;
    }
    // members is set up apart from object_hook, so it works without it; both share the same
    // context.
    if (!members.is_none()) {
        hook.context = &hooks;
        hook.members = &call_members;
        hook.members_depth = members_depth;
    }
    // str goes to the text reader. bytes go to the bytes reader as a view of their own buffer.
    // Anything else raises TypeError.
    if (PyUnicode_Check(data.ptr())) return ks::json::read_json_text(data.ptr(), hook);
    if (PyBytes_Check(data.ptr())) {
        const std::string_view bytes(PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())));
        return ks::json::read_json_bytes(bytes, hook);
    }
    ks::py::throw_host_error(PyExc_TypeError, "loads() takes str or bytes");
}

void exec(py::module_ m, State&) {
    // The argument list follows loads' parameters in order, State aside.
    ks::py::def<&loads>(m, "loads",
                        {"data", ks::py::arg("object_hook") = py::none(), ks::py::arg("key_start") = "",
                         ks::py::arg("one_member") = py::none(), ks::py::arg("members") = py::none(),
                         ks::py::arg("members_depth") = 0},
                        "json.loads(data, object_hook=...) read by the native reader; with key_start, the hook\n"
                        "runs only on objects with a key that starts with it; one_member(key, value) takes\n"
                        "such objects of one member, NotImplemented asking for the map; members(pairs) takes\n"
                        "the objects at members_depth as their (key, value) pairs, NotImplemented likewise.");
}

}  // namespace

KS_MODULE(json_reader_probe, State, "Test-only: the native JSON reader.", exec)
