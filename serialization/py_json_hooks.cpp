#include "py_json_hooks.hpp"

#include <string>

#include "py_artifact.hpp"
#include "py_errors.hpp"

namespace ks::serialization {

py::object encoder_default(const State& state, py::handle self, py::handle obj) {
    if (py::object replacement = artifact_default(state, obj.ptr())) return replacement;
    return state.json_encoder.attr("default")(self, obj);  // the base's refusal
}

void decoder_init(const State& state, py::handle self, py::args args, py::kwargs kwargs) {
    // The base's constructor as it is now, as a call through super() finds it.
    py::object base_init = state.json_decoder.attr(state.s_init);
    py::dict options;
    options["object_hook"] = self.attr(state.s_object_hook);
    for (auto item : kwargs) {
        if (options.contains(item.first)) {
            // The base's own words for a keyword given twice.
            ks::py::throw_host_error(
                PyExc_TypeError, py::str("{}.{}() got multiple values for keyword argument '{}'")
                                     .format(base_init.attr("__module__"), base_init.attr("__qualname__"), item.first));
        }
        options[item.first] = item.second;
    }
    base_init(self, *args, **options);
}

py::object decoder_object_hook(const State& state, py::handle, py::handle obj) {
    return artifact_object_hook(state, obj.ptr());
}

}  // namespace ks::serialization
