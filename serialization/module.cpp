// The serialization module: artifacts as JSON text with tagged values, as
// compact text, as MessagePack bytes and as encrypted tokens, plus checksums.
//
// ArtifactEncoder and ArtifactDecoder are real subclasses of the host's JSON
// encoder and decoder; their hooks and every operation are C++.
#include <pybind11/pybind11.h>

#include "fernet.hpp"
#include "py_checksum.hpp"
#include "py_encrypted_form.hpp"
#include "py_module_def.hpp"
#include "py_json_hooks.hpp"
#include "py_publish.hpp"
#include "py_serializer.hpp"
#include "py_shortcuts.hpp"
#include "py_state.hpp"

namespace ks::serialization {
namespace {

using ks::py::arg;
using ks::py::pos_only;
using ks::py::varargs;
using ks::py::varkw;

// Builds ArtifactEncoder with the host's JSONEncoder as its only base, read from state.
// state.json_encoder must therefore be bound before this runs, as exec does in its first step.
py::object make_encoder(py::module_ m, const State& state) {
    ks::py::ClassBuilder cls(m, "ArtifactEncoder",
                             "JSON encoder that writes timestamps and byte strings as tagged values\n"
                             "and records through their field map, `value` or `to_dict`.");
    // Only default is overridden. The base encoder calls it for each value it cannot write itself,
    // such as a timestamp or byte string.
    cls.method<&encoder_default>("default", {"obj"}, "The write hook: tagged values, `value`, field maps, `to_dict`.");
    return cls.build(py::make_tuple(state.json_encoder));
}

// The decoder base comes in as an argument rather than from state. exec passes state.json_decoder.
py::object make_decoder(py::module_ m, py::handle json_decoder) {
    ks::py::ClassBuilder cls(m, "ArtifactDecoder",
                             "JSON decoder that turns \"$datetime\" and \"$bytes\" tagged values back\n"
                             "into timestamps and byte strings.");
    // Accepts any positional and keyword arguments, which go on to the base constructor along with
    // the object_hook.
    cls.init<&decoder_init>({pos_only, varargs("args"), varkw("kwargs")},
                            "The base decoder, with object_hook set to this decoder's _object_hook.")
        .method<&decoder_object_hook>("_object_hook", {"obj"},
                                      "The read hook: \"$datetime\" and \"$bytes\" objects become values.");
    return cls.build(py::make_tuple(json_decoder));
}

// Unlike the two JSON classes, the serializer is built with no bases given.
py::object make_serializer(py::module_ m) {
    ks::py::ClassBuilder cls(m, "ArtifactSerializer",
                             "Turns artifacts into JSON text, compact text, MessagePack bytes and\n"
                             "encrypted tokens and back, and computes checksums.");
    // These defaults are what Python callers see: indent 2 and sort_keys true for to_json, sha256
    // for compute_checksum, and None for the key and every cls.
    cls.init<&serializer_init>({arg("encryption_key") = py::none()},
                               "Keeps the optional encryption key (bytes) of the encrypted form.")
        .method<&serializer_to_json>("to_json", {"artifact", arg("indent") = 2, arg("sort_keys") = true},
                                     "JSON text of the artifact.")
        .method<&serializer_from_json>("from_json", {"json_str", arg("cls") = py::none()},
                                       "The value of JSON text, rebuilt by cls.from_dict when cls offers it.")
        .method<&serializer_to_compact>("to_compact", {"artifact"},
                                        "Canonical JSON text as base64url without padding.")
        .method<&serializer_from_compact>("from_compact", {"compact", arg("cls") = py::none()},
                                          "The value of compact text.")
        .method<&serializer_to_binary>("to_binary", {"artifact"}, "MessagePack bytes of the artifact.")
        .method<&serializer_from_binary>("from_binary", {"data", arg("cls") = py::none()},
                                         "The value of MessagePack bytes.")
        .method<&serializer_to_encrypted>("to_encrypted", {"artifact"},
                                          "Fernet token over the canonical JSON text, as base64url text.")
        .method<&serializer_from_encrypted>("from_encrypted", {"encrypted", arg("cls") = py::none()},
                                            "The value of an encrypted form.")
        .method<&serializer_compute_checksum>("compute_checksum", {"artifact", arg("algorithm") = "sha256"},
                                              "Hex digest (sha256, sha384 or sha512) of the canonical JSON text.");
    return cls.build();
}

// What json.dumps(value, cls=ArtifactEncoder, ...) and json.loads(text,
// cls=ArtifactDecoder) use of the classes: how an instance is made, the
// methods they call, the hooks, and the attributes they set or read on it.
void remember_json_members(State& state) {
    // The snapshot reads state.artifact_encoder and state.artifact_decoder, so it can only be
    // taken once both classes have been built and stored.
    state.encoder_members =
        ks::py::MemberSnapshot(state.artifact_encoder,
                               {"__new__", "__init__", "__getattribute__", "__getattr__", "__setattr__", "__del__",
                                "encode", "iterencode", "default", "skipkeys", "ensure_ascii", "check_circular",
                                "allow_nan", "sort_keys", "indent", "item_separator", "key_separator"});
    // ArtifactEncoder.default ends in the base's refusal.
    state.encoder_members.also(state.json_encoder, {"default"});
    state.decoder_members = ks::py::MemberSnapshot(
        state.artifact_decoder,
        {"__new__", "__init__", "__getattribute__", "__getattr__", "__setattr__", "__del__", "_object_hook", "decode",
         "raw_decode", "object_hook", "object_pairs_hook", "parse_float", "parse_int", "parse_constant", "strict",
         "parse_object", "parse_array", "parse_string", "memo", "scan_once"});
    // ArtifactDecoder.__init__ calls the base's.
    state.decoder_members.also(state.json_decoder, {"__init__"});
}

// The order matters. Host callables go into state first, then the classes are built on them, then
// the member snapshots are taken from those classes, and the shortcuts come last.
void exec(py::module_ m, State& state) {
    // Any InvalidToken thrown by the token code reaches Python as ValueError, whose message says
    // nothing of which check failed.
    state.translate<fernet::InvalidToken>(PyExc_ValueError);

    // 1. The host facilities, bound under their own names.
    py::module_ json = py::module_::import("json");
    // Bound on the module under their own names, so Python code can reach them as module
    // attributes.
    py::module_ base64 = py::module_::import("base64");
    py::module_ hashlib = py::module_::import("hashlib");
    py::module_ datetime_module = py::module_::import("datetime");
    py::object datetime = datetime_module.attr("datetime");
    py::module_ typing = py::module_::import("typing");
    py::module_ dataclasses = py::module_::import("dataclasses");
    m.attr("json") = json;
    m.attr("base64") = base64;
    m.attr("hashlib") = hashlib;
    m.attr("datetime") = datetime;
    // Copies the typing names one by one onto the module.
    for (const char* name : {"Any", "Optional", "Type", "TypeVar", "Union"}) m.attr(name) = typing.attr(name);
    m.attr("asdict") = dataclasses.attr("asdict");
    m.attr("is_dataclass") = dataclasses.attr("is_dataclass");

    // The state keeps its own references to these host objects, separate from the module
    // attributes set above.
    state.json_dumps = json.attr("dumps");
    state.json_loads = json.attr("loads");
    state.json_encoder = json.attr("JSONEncoder");
    state.json_decoder = json.attr("JSONDecoder");
    state.timestamps.bind();
    state.is_dataclass = dataclasses.attr("is_dataclass");
    state.asdict = dataclasses.attr("asdict");

    // 2. The type variable of the reading operations' signatures.
    m.attr("T") = typing.attr("TypeVar")("T");

    // 3. The classes, on the JSON bases as they are at this moment.
    m.attr("ArtifactEncoder") = state.artifact_encoder = make_encoder(m, state);
    // The chained assignment stores the class in state, and the module attribute is that same
    // object.
    m.attr("ArtifactDecoder") = state.artifact_decoder = make_decoder(m, state.json_decoder);
    // Runs right after both JSON classes exist and before the serializer is built.
    remember_json_members(state);
    m.attr("ArtifactSerializer") = state.artifact_serializer = make_serializer(m);
    // Reading the class's own __dict__ gives the stored method objects themselves, without
    // descriptor binding or lookup through bases.
    py::object serializer_methods = state.artifact_serializer.attr("__dict__");
    state.native_to_json = serializer_methods["to_json"];
    state.native_from_json = serializer_methods["from_json"];

    // 4. The shortcuts: a fresh serializer without a key on every call.
    ks::py::def<&to_json>(m, "to_json", {"artifact", varkw("kwargs")},
                          "JSON text of an artifact (options: indent, sort_keys).");
    // Same default for cls as the serializer's from_json method.
    ks::py::def<&from_json>(m, "from_json", {"json_str", arg("cls") = py::none()}, "Value read from JSON text.");
    ks::py::def<&to_compact>(m, "to_compact", {"artifact"}, "Compact URL-safe text of an artifact.");
    ks::py::def<&from_compact>(m, "from_compact", {"compact", arg("cls") = py::none()},
                               "Value read from compact text.");
}

}  // namespace
}  // namespace ks::serialization

// Ties the module name, its State type, its docstring and exec together.
KS_MODULE(serialization, ks::serialization::State,
          "Artifact serialization: JSON, compact, MessagePack and encrypted forms.", ks::serialization::exec)
