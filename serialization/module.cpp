// The serialization module: artifacts as JSON text with tagged values, as
// compact text, as MessagePack bytes and as encrypted tokens, plus checksums.
//
// The classes are made through the host's own type machinery, so that
// ArtifactEncoder and ArtifactDecoder are real subclasses of the host's JSON
// encoder and decoder; their hooks and every operation are C++.
#include <pybind11/pybind11.h>

#include "py_artifact.hpp"
#include "py_state.hpp"
#include "module_def.hpp"
#include "py_class.hpp"
#include "py_errors.hpp"
#include "py_serializer.hpp"
#include "py_timestamp_text.hpp"

namespace ks::ser {
namespace {

using namespace pybind11::literals;

PyObject* intern(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (!name) throw_pending();
    return name;
}

PyObject* keep(const py::object& obj) { return py::object(obj).release().ptr(); }

// pybind11 reserves functions named __init__ for its own classes, so the
// constructors of these host-made classes are plain C functions, bound to
// their instances as any function in a class body is.
template <PyCFunctionWithKeywords Body>
PyObject* guarded_init(PyObject* unused, PyObject* args, PyObject* kwargs) {
    try {
        return Body(unused, args, kwargs);
    } catch (...) {
        ks::py::set_host_error_from_current_exception();
        return nullptr;
    }
}

py::object make_class(const char* name, py::dict ns, const char* doc, py::tuple bases = py::tuple()) {
    ns["__doc__"] = doc;
    return ks::py::make_class(name, "serialization", std::move(ns), std::move(bases));
}

// ArtifactDecoder(*args, **kwargs): the base's constructor with object_hook
// set to the instance's own read hook, then the caller's options.
PyObject* decoder_init_body(PyObject*, PyObject* args, PyObject* kwargs) {
    if (PyTuple_GET_SIZE(args) < 1) throw py::type_error("ArtifactDecoder.__init__() needs an instance");
    py::object self = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(args, 0));
    py::object base_init = py::reinterpret_borrow<py::object>(host().json_decoder_init);
    py::dict options("object_hook"_a = self.attr("_object_hook"));
    if (kwargs) {
        for (auto item : py::reinterpret_borrow<py::dict>(kwargs)) {
            if (options.contains(item.first)) {
                const std::string name = py::str(base_init.attr("__module__")).cast<std::string>() + "." +
                                         py::str(base_init.attr("__qualname__")).cast<std::string>();
                throw py::type_error(name + "() got multiple values for keyword argument '" +
                                     py::str(item.first).cast<std::string>() + "'");
            }
            options[item.first] = item.second;
        }
    }
    return PyObject_Call(base_init.ptr(), args, options.ptr());
}

// ArtifactSerializer(encryption_key=None): keeps the key exactly as given.
PyObject* serializer_init_body(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"self", "encryption_key", nullptr};
    PyObject* self = nullptr;
    PyObject* key = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:__init__", const_cast<char**>(names), &self, &key)) {
        return nullptr;
    }
    if (PyObject_SetAttr(self, host().s_encryption_key, key) < 0) return nullptr;
    Py_RETURN_NONE;
}

template <PyCFunctionWithKeywords Body>
constexpr PyCFunction as_method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded_init<Body>));
}

PyMethodDef decoder_init = {"__init__", as_method<decoder_init_body>(), METH_VARARGS | METH_KEYWORDS,
                            "__init__($self, /, *args, **kwargs)\n--\n\n"
                            "The base decoder, with object_hook set to this decoder's _object_hook."};
PyMethodDef serializer_init = {"__init__", as_method<serializer_init_body>(), METH_VARARGS | METH_KEYWORDS,
                               "__init__($self, /, encryption_key=None)\n--\n\n"
                               "Keeps the optional encryption key (bytes) of the encrypted form."};

py::object make_encoder(py::object json_encoder) {
    py::dict ns;
    ns["default"] = ks::py::method("default", [json_encoder](py::object self, py::object obj) -> py::object {
        if (py::object replacement = artifact_default(obj.ptr())) return replacement;
        return json_encoder.attr("default")(self, obj);  // the base's refusal
    }, py::arg("self"), py::arg("obj"), "The write hook: tagged values, `value`, field maps, `to_dict`.");
    return make_class("ArtifactEncoder", std::move(ns),
                      "JSON encoder that writes timestamps and byte strings as tagged values\n"
                      "and records through their field map, `value` or `to_dict`.",
                      py::make_tuple(json_encoder));
}

py::object make_decoder(py::object json_decoder) {
    py::dict ns;
    ns["__init__"] = ks::py::c_method(&decoder_init);
    ns["_object_hook"] = ks::py::method("_object_hook", [](py::object, py::object obj) {
        return artifact_object_hook(obj.ptr());
    }, py::arg("self"), py::arg("obj"), "The read hook: \"$datetime\" and \"$bytes\" objects become values.");
    return make_class("ArtifactDecoder", std::move(ns),
                      "JSON decoder that turns \"$datetime\" and \"$bytes\" tagged values back\n"
                      "into timestamps and byte strings.",
                      py::make_tuple(json_decoder));
}

py::object make_serializer() {
    using ks::py::method;
    const py::arg self("self");
    py::dict ns;
    ns["__init__"] = ks::py::c_method(&serializer_init);
    ns["to_json"] = method("to_json", &to_json, self, py::arg("artifact"), py::arg("indent") = 2,
                           py::arg("sort_keys") = true, "JSON text of the artifact.");
    ns["from_json"] = method("from_json", &from_json, self, py::arg("json_str"), py::arg("cls") = py::none(),
                             "The value of JSON text, rebuilt by cls.from_dict when cls offers it.");
    ns["to_compact"] = method("to_compact", &to_compact, self, py::arg("artifact"),
                              "Canonical JSON text as base64url without padding.");
    ns["from_compact"] = method("from_compact", &from_compact, self, py::arg("compact"),
                                py::arg("cls") = py::none(), "The value of compact text.");
    ns["to_binary"] = method("to_binary", &to_binary, self, py::arg("artifact"), "MessagePack bytes of the artifact.");
    ns["from_binary"] = method("from_binary", &from_binary, self, py::arg("data"), py::arg("cls") = py::none(),
                               "The value of MessagePack bytes.");
    ns["to_encrypted"] = method("to_encrypted", &to_encrypted, self, py::arg("artifact"),
                                "Fernet token over the canonical JSON text, as base64url text.");
    ns["from_encrypted"] = method("from_encrypted", &from_encrypted, self, py::arg("encrypted"),
                                  py::arg("cls") = py::none(), "The value of an encrypted form.");
    ns["compute_checksum"] = method("compute_checksum", &compute_checksum, self, py::arg("artifact"),
                                    py::arg("algorithm") = "sha256",
                                    "Hex digest (sha256, sha384 or sha512) of the canonical JSON text.");
    return make_class("ArtifactSerializer", std::move(ns),
                      "Turns artifacts into JSON text, compact text, MessagePack bytes and\n"
                      "encrypted tokens and back, and computes checksums.");
}

void fill(py::module_ m) {
    // 1. The host facilities, bound under their own names.
    py::module_ json = py::module_::import("json");
    py::module_ base64 = py::module_::import("base64");
    py::module_ hashlib = py::module_::import("hashlib");
    py::object datetime = py::module_::import("datetime").attr("datetime");
    py::module_ typing = py::module_::import("typing");
    py::module_ dataclasses = py::module_::import("dataclasses");
    m.attr("json") = json;
    m.attr("base64") = base64;
    m.attr("hashlib") = hashlib;
    m.attr("datetime") = datetime;
    for (const char* name : {"Any", "Optional", "Type", "TypeVar", "Union"}) m.attr(name) = typing.attr(name);
    m.attr("asdict") = dataclasses.attr("asdict");
    m.attr("is_dataclass") = dataclasses.attr("is_dataclass");

    Host refs;
    refs.json_module = keep(json);
    refs.json_loads = keep(json.attr("loads"));
    refs.json_decoder_init = keep(json.attr("JSONDecoder").attr("__init__"));
    refs.datetime_type = reinterpret_cast<PyTypeObject*>(keep(datetime));
    refs.fromisoformat = keep(datetime.attr("fromisoformat"));
    refs.is_dataclass = keep(dataclasses.attr("is_dataclass"));
    refs.asdict = keep(dataclasses.attr("asdict"));
    refs.s_value = intern("value");
    refs.s_to_dict = intern("to_dict");
    refs.s_from_dict = intern("from_dict");
    refs.s_to_compact = intern("to_compact");
    refs.s_from_compact = intern("from_compact");
    refs.s_isoformat = intern("isoformat");
    refs.s_datetime_tag = intern("$datetime");
    refs.s_bytes_tag = intern("$bytes");
    refs.s_to_json = intern("to_json");
    refs.s_from_json = intern("from_json");
    refs.s_encryption_key = intern("_encryption_key");

    // 2. The type variable of the reading operations' signatures.
    m.attr("T") = typing.attr("TypeVar")("T");

    // 3. The classes, on the JSON bases as they are at this moment.
    py::object encoder = make_encoder(json.attr("JSONEncoder"));
    py::object decoder = make_decoder(json.attr("JSONDecoder"));
    refs.artifact_decoder = keep(decoder);
    set_host(refs);
    init_timestamp_text();
    m.attr("ArtifactEncoder") = encoder;
    m.attr("ArtifactDecoder") = decoder;
    py::object serializer = make_serializer();
    m.attr("ArtifactSerializer") = serializer;

    // 4. The shortcuts: a fresh serializer without a key on every call.
    using ks::py::module_function;
    module_function(m, "to_json", [serializer](py::object artifact, py::kwargs options) {
        return serializer().attr("to_json")(artifact, **options);
    }, py::arg("artifact"), "JSON text of an artifact (options: indent, sort_keys).");
    module_function(m, "from_json", [serializer](py::object json_str, py::object cls) {
        return serializer().attr("from_json")(json_str, cls);
    }, py::arg("json_str"), py::arg("cls") = py::none(), "Value read from JSON text.");
    module_function(m, "to_compact", [serializer](py::object artifact) {
        return serializer().attr("to_compact")(artifact);
    }, py::arg("artifact"), "Compact URL-safe text of an artifact.");
    module_function(m, "from_compact", [serializer](py::object compact, py::object cls) {
        return serializer().attr("from_compact")(compact, cls);
    }, py::arg("compact"), py::arg("cls") = py::none(), "Value read from compact text.");
}

}  // namespace
}  // namespace ks::ser

KS_MULTIPHASE_MODULE(serialization, "Artifact serialization: JSON, compact, MessagePack and encrypted forms.",
                     ks::ser::fill)
