// The serialization module's State: the host facilities bound at load, the
// module's own classes, the interned names of its hot paths and its native
// caches. One per module object; every file that touches the host reaches
// host objects through it.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <tuple>

#include "crypto_algorithms.hpp"
#include "token_contexts.hpp"
#include "json/py_timestamp_fields.hpp"
#include "json/reusable_buffer.hpp"
#include "py_module_state.hpp"
#include "py_publish.hpp"

namespace ks::serialization {

namespace py = pybind11;

using ks::py::interned;

struct State : ks::py::ModuleState<State> {
    py::object json_dumps;    // json.dumps
    py::object json_loads;    // json.loads
    py::object json_encoder;  // json.JSONEncoder, the base of ArtifactEncoder
    py::object json_decoder;  // json.JSONDecoder, the base of ArtifactDecoder
    py::object is_dataclass;       // dataclasses.is_dataclass
    py::object asdict;             // dataclasses.asdict
    ks::json::TimestampHost timestamps;  // datetime's classes and the zone caches

    py::object artifact_encoder;     // this module's ArtifactEncoder
    py::object artifact_decoder;     // this module's ArtifactDecoder
    py::object artifact_serializer;  // this module's ArtifactSerializer

    // What json.dumps and json.loads use of ArtifactEncoder and
    // ArtifactDecoder, as made: while the module's names hold these classes
    // unchanged, the native writer and reader stand in for those calls.
    ks::py::MemberSnapshot encoder_members;
    ks::py::MemberSnapshot decoder_members;

    const py::str s_value = interned("value");
    const py::str s_to_dict = interned("to_dict");
    const py::str s_from_dict = interned("from_dict");
    const py::str s_to_compact = interned("to_compact");
    const py::str s_from_compact = interned("from_compact");
    const py::str s_isoformat = interned("isoformat");
    const py::str s_datetime_tag = interned("$datetime");
    const py::str s_bytes_tag = interned("$bytes");
    const py::str s_to_json = interned("to_json");
    const py::str s_from_json = interned("from_json");
    const py::str s_encryption_key = interned("_encryption_key");
    const py::str s_object_hook = interned("_object_hook");
    const py::str s_init = interned("__init__");
    // The module's names that the serializer looks up at each call.
    const py::str s_artifact_encoder = interned("ArtifactEncoder");
    const py::str s_artifact_decoder = interned("ArtifactDecoder");
    const py::str s_artifact_serializer = interned("ArtifactSerializer");

    // ArtifactSerializer's own to_json and from_json, told apart from a
    // subclass's or an instance's replacement.
    py::object native_to_json;
    py::object native_from_json;

    // The cipher, MAC and digests, fetched by the first operation that needs
    // them, and the token contexts kept over them (declared after: freed first).
    std::unique_ptr<crypto::Algorithms> crypto;
    std::unique_ptr<fernet::ContextCache> token_contexts;

    // Where the encrypted form and the checksums write the canonical text:
    // made on first use and lent to one operation at a time (py_lent_buffer.hpp).
    std::unique_ptr<ks::json::ReusableBuffer> text_buffer;
    bool text_buffer_lent = false;

    auto refs() {
        return std::tuple_cat(std::tie(json_dumps, json_loads, json_encoder, json_decoder, is_dataclass, asdict,
                                       artifact_encoder, artifact_decoder, artifact_serializer, native_to_json,
                                       native_from_json),
                              encoder_members.refs(), decoder_members.refs(), timestamps.refs());
    }
};

inline bool is_datetime(const State& state, PyObject* obj) {
    return PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(state.timestamps.datetime_type.ptr()));
}

}  // namespace ks::serialization
