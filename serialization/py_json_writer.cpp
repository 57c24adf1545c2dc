#include "py_json_writer.hpp"

#include <cstdint>
#include <span>

#include "json/buffer_writes.hpp"
#include "json/py_timestamp_fields.hpp"
#include "py_artifact.hpp"

namespace ks::serialization {
namespace {

// The tagged values of exact timestamps and byte strings, written straight
// into the text: what the write hook would make of them, without its map.
bool write_tagged(void* context, PyObject* obj, ks::json::TaggedText& out) {
    const State& state = *static_cast<const State*>(context);
    if (PyBytes_CheckExact(obj)) {
        const std::span data(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj)),
                             static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
        ks::json::append_base64(out.open("$bytes"), data);
        out.close();
        return true;
    }
    if (const auto fields = ks::json::timestamp_fields(state.timestamps, obj)) {
        ks::json::append_timestamp(out.open("$datetime"), *fields);
        out.close();
        return true;
    }
    return false;
}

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
    options.native = &write_tagged;
    options.native_context = &state;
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
