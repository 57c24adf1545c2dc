/*
 * Checks whether the module's encoder and decoder names still hold the module's own unchanged
 * classes, and otherwise calls the host's json.dumps or json.loads with whatever class each name
 * holds at that moment.
 */
#include "py_json_classes.hpp"

#include "py_publish.hpp"

namespace ks::serialization {

using namespace pybind11::literals;

namespace {

// Identity, not equality: only the very class object counts.
bool names_own_class(const State& state, const py::str& name, const py::object& own) {
    return ks::py::find_module_global(state.module(), name) == own.ptr();
}

}  // namespace

bool writes_natively(State& state) {
    return names_own_class(state, state.s_artifact_encoder, state.artifact_encoder) &&
           state.encoder_members.unchanged();
}

bool reads_natively(State& state) {
    return names_own_class(state, state.s_artifact_decoder, state.artifact_decoder) &&
           state.decoder_members.unchanged();
}

py::object host_dumps(const State& state, py::handle value, py::handle indent, py::handle sort_keys) {
    // Looked up at each call, so rebinding the module's name takes effect at once.
    py::object encoder = ks::py::module_global(state.module(), state.s_artifact_encoder);
    return state.json_dumps(value, "cls"_a = encoder, "indent"_a = indent, "sort_keys"_a = sort_keys);
}

py::object host_loads(const State& state, py::handle text) {
    py::object decoder = ks::py::module_global(state.module(), state.s_artifact_decoder);
    return state.json_loads(text, "cls"_a = decoder);
}

}  // namespace ks::serialization
