// The operations of ArtifactEncoder and ArtifactDecoder, the subclasses of
// the host's JSON encoder and decoder that carry the artifact hooks.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

// ArtifactEncoder.default(obj): the write hook, else the base's refusal.
py::object encoder_default(const State& state, py::handle self, py::handle obj);

// ArtifactDecoder(*args, **kwargs): the base's constructor with object_hook
// set to the instance's own read hook, then the caller's options.
void decoder_init(const State& state, py::handle self, py::args args, py::kwargs kwargs);

// ArtifactDecoder._object_hook(obj): the read hook.
py::object decoder_object_hook(const State& state, py::handle self, py::handle obj);

}  // namespace ks::serialization
