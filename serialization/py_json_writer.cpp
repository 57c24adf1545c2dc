#include "py_json_writer.hpp"

#include "py_artifact.hpp"

namespace ks::serialization {
namespace {

// The write hook in the form the writer calls it.
PyObject* artifact_fallback(void* context, PyObject* obj) {
    const State& state = *static_cast<const State*>(context);
    try {
        py::object replacement = artifact_default(state, obj);
        if (!replacement) raise_not_serializable(obj);
        return replacement.release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    }
}

}  // namespace

ks::json::WriteOptions artifact_write_options(State& state, PyObject* indent, bool sort_keys) {
    ks::json::WriteOptions options;
    options.indent = indent;
    options.sort_keys = sort_keys;
    options.fallback = &artifact_fallback;
    options.fallback_context = &state;
    return options;
}

py::str write_json(State& state, PyObject* value, PyObject* indent, PyObject* sort_keys) {
    // The host answers a bare str before it looks at any option.
    int sort = 0;
    if (!PyUnicode_Check(value)) {
        sort = PyObject_IsTrue(sort_keys);
        if (sort < 0) throw py::error_already_set();
    }
    return ks::json::write_json_str(value, artifact_write_options(state, indent, sort != 0));
}

}  // namespace ks::serialization
