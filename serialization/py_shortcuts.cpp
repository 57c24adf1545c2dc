#include "py_shortcuts.hpp"

namespace ks::serialization {

py::object shortcut_to_json(const State& state, py::handle artifact, py::kwargs options) {
    return state.artifact_serializer().attr(state.s_to_json)(artifact, **options);
}

py::object shortcut_from_json(const State& state, py::handle json_str, py::handle cls) {
    return state.artifact_serializer().attr(state.s_from_json)(json_str, cls);
}

py::object shortcut_to_compact(const State& state, py::handle artifact) {
    return state.artifact_serializer().attr(state.s_to_compact)(artifact);
}

py::object shortcut_from_compact(const State& state, py::handle compact, py::handle cls) {
    return state.artifact_serializer().attr(state.s_from_compact)(compact, cls);
}

}  // namespace ks::serialization
