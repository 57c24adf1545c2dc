#include "py_shortcuts.hpp"

#include "py_publish.hpp"

namespace ks::serialization {
namespace {

// A fresh serializer without a key, of the class the module's name
// ArtifactSerializer holds at this call.
py::object fresh_serializer(const State& state) {
    return ks::py::module_global(state.module(), state.s_artifact_serializer)();
}

}  // namespace

py::object to_json(const State& state, py::handle artifact, py::kwargs options) {
    return fresh_serializer(state).attr(state.s_to_json)(artifact, **options);
}

py::object from_json(const State& state, py::handle json_str, py::handle cls) {
    return fresh_serializer(state).attr(state.s_from_json)(json_str, cls);
}

py::object to_compact(const State& state, py::handle artifact) {
    return fresh_serializer(state).attr(state.s_to_compact)(artifact);
}

py::object from_compact(const State& state, py::handle compact, py::handle cls) {
    return fresh_serializer(state).attr(state.s_from_compact)(compact, cls);
}

}  // namespace ks::serialization
