#include "py_json_reader.hpp"

#include <string_view>

#include "py_artifact.hpp"

namespace ks::serialization {
namespace {

// The read hook in the form the reader calls it.
PyObject* artifact_hook(void* context, PyObject* dict) {
    const State& state = *static_cast<const State*>(context);
    try {
        return artifact_object_hook(state, dict).release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    }
}

PyObject* artifact_one_member(void* context, PyObject* key, PyObject* value) {
    const State& state = *static_cast<const State*>(context);
    try {
        return tag_member(state, key, value).release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    }
}

}  // namespace

ks::json::ObjectHook artifact_read_hook(const State& state) {
    // Only the tag keys matter to the hook, and both start with '$'; a
    // tagged value alone in its object is read without making the map.
    return {&artifact_hook, const_cast<State*>(&state), '$', &artifact_one_member};
}

py::object read_json(const State& state, PyObject* text) {
    if (PyUnicode_Check(text)) return ks::json::read_json_text(text, artifact_read_hook(state));
    // Bytes are immutable: nothing the hook does can change them under us.
    const std::string_view data(PyBytes_AS_STRING(text), static_cast<std::size_t>(PyBytes_GET_SIZE(text)));
    return ks::json::read_json_bytes(data, artifact_read_hook(state));
}

}  // namespace ks::serialization
