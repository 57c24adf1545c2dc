// The `keys` module: KeyStatus, KeyAlgorithm, SigningKey, KeyRegistry and
// generate_key_id. The enumerations are the host's own text enumerations, the
// record a host dataclass, and the registry a plain host class; their
// behaviour lives in the native functions published here.
#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

#include "py_module_def.hpp"
#include "py_key_id_generator.hpp"
#include "py_key_registry.hpp"
#include "py_publish.hpp"
#include "py_signing_key.hpp"
#include "py_state.hpp"
#include "registry_file.hpp"

namespace ks::keys {
namespace {

using ks::py::arg;
using namespace pybind11::literals;

using Members = std::vector<std::pair<const char*, const char*>>;

// class <name>(str, Enum) with the given members, in order.
py::object text_enum(const char* name, const char* doc, const Members& members) {
    // The functional Enum API takes (member, value) pairs, and the members keep the given order.
    py::list names;
    for (const auto& [member, value] : members) names.append(py::make_tuple(member, value));
    // type=str makes each member a str, so KeyStatus.ACTIVE == "active". module and qualname make
    // the class report itself as keys.<name>.
    py::object cls = py::module_::import("enum").attr("Enum")(
        name, names, "module"_a = "keys", "qualname"_a = name, "type"_a = py::type::of(py::str()));
    cls.attr("__doc__") = doc;
    return cls;
}

// The dataclass SigningKey: its eight fields, then the native post-construction
// step, validity properties and key-record conversions in its namespace.
py::object make_signing_key(py::module_ m, const State& state) {
    auto dataclasses = py::module_::import("dataclasses");
    auto field = dataclasses.attr("field");
    auto typing = py::module_::import("typing");
    // Optional[datetime] annotates the two times that may be None.
    py::object optional_time = typing.attr("Optional")[state.timestamps.datetime_type];
    py::object text = py::type::of(py::str());

    // Used as a default factory, so a key built without created_at gets the time of its own
    // construction, not the time of loading.
    py::object now_utc = ks::py::function<[](const State& s) { return s.now(); }>(m, "_now_utc", {});
    py::list fields;
    // The three fields without defaults come first, because make_dataclass refuses a field without
    // a default after one with a default.
    fields.append(py::make_tuple("kid", text));
    fields.append(py::make_tuple("algorithm", state.key_algorithm));
    fields.append(py::make_tuple("public_key", text));
    // status defaults to the ACTIVE member itself, not its text.
    fields.append(py::make_tuple("status", state.key_status, field("default"_a = state.active)));
    fields.append(py::make_tuple("created_at", state.timestamps.datetime_type, field("default_factory"_a = now_utc)));
    fields.append(py::make_tuple("expires_at", optional_time, field("default"_a = py::none())));
    fields.append(py::make_tuple("rotated_at", optional_time, field("default"_a = py::none())));
    // The dict factory gives each key its own metadata map. A plain dict default would be refused
    // by dataclasses as a mutable default.
    fields.append(py::make_tuple("metadata", typing.attr("Dict")[py::make_tuple(text, typing.attr("Any"))],
                                 field("default_factory"_a = py::type::of(py::dict()))));

    // The builder's namespace becomes the dataclass body. The generated __init__ then calls the
    // native __post_init__ after assigning the fields.
    ks::py::ClassBuilder cls(m, "SigningKey");
    cls.ns()["__doc__"] = "A public signing key: its identifier, algorithm label, key text and lifecycle.";
    cls.method<&signing_key_post_init>("__post_init__", {})
        .property<&signing_key_is_valid_for_signing>("is_valid_for_signing", "Check if key can be used for signing.")
        .property<&signing_key_is_valid_for_verification>("is_valid_for_verification",
                                                          "Check if key can be used for verification.")
        .method<&signing_key_to_dict>("to_dict", {}, "The key record of this key: a new map, times as ISO text.")
        .class_method<&signing_key_from_dict>("from_dict", {"data"}, "Build a key from its key record.");
    // The class is created here. Its namespace holds the native methods beside the generated ones.
    return dataclasses.attr("make_dataclass")("SigningKey", fields, "namespace"_a = cls.ns(), "module"_a = "keys");
}

py::object make_key_registry(py::module_ m) {
    ks::py::ClassBuilder cls(m, "KeyRegistry",
                             "Signing-key records indexed by kid, in the order they were first stored, "
                             "kept in one JSON file when a storage path is given.");
    // storage_path defaults to None.
    cls.init<&registry_init>({arg("storage_path") = py::none()})
        .method<&registry_add_key>("add_key", {"key"}, "Store a new key and save the registry.")
        .method<&registry_get_key>("get_key", {"kid"}, "The key stored under kid, or None.")
        .method<&registry_get_active_key>(
            "get_active_key", {"algorithm"},
            "The first key in registry order with this algorithm that is valid for signing, or None.")
        .method<&registry_get_verification_key>("get_verification_key", {"kid"},
                                                "The key stored under kid if it is valid for verification, or None.")
        .method<&registry_rotate_key>("rotate_key", {"old_kid", "new_key"},
                                      "Mark old_kid ROTATED and add new_key (saved by the add).")
        .method<&registry_revoke_key>("revoke_key", {"kid", arg("reason") = "compromised"},
                                      "Mark a key COMPROMISED, note the reason and time in its metadata, and save.")
        .method<&registry_list_keys>("list_keys", {arg("status") = py::none(), arg("algorithm") = py::none()},
                                     "The stored keys in registry order, filtered by status and algorithm when given.")
        .method<&registry_cleanup_expired>(
            "cleanup_expired", {},
            "Mark ACTIVE keys past their expiry EXPIRED; save if any changed; return how many.")
        .method<&registry_save>("_save", {})
        .method<&registry_load>("_load", {})
        .method<&registry_export_jwks>("export_jwks", {},
                                       "The keys still valid for verification as a JWKS-like document.");
    return cls.build();
}

// The load sequence: error rules, host objects, then the five public names
// in their documented order.
void exec(py::module_ m, State& state) {
    // Maps FileError, as thrown by the module's native functions, to a host error through
    // raise_os_error.
    state.translate<FileError, &raise_os_error>();

    py::module_ datetime = py::module_::import("datetime");
    state.timestamps.bind();
    state.now_fn = state.timestamps.datetime_type.attr("now");
    state.utc = datetime.attr("timezone").attr("utc");
    // Default key lifetime of 730 days.
    state.lifetime = datetime.attr("timedelta")("days"_a = 730);
    // A fresh bare object that no map holds as a value, so map lookups can tell a missing key from
    // a stored None.
    state.absent = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBaseObject_Type))();

    m.attr("KeyStatus") = state.key_status = text_enum("KeyStatus", "Key lifecycle status.",
                                                       {{"ACTIVE", "active"},
                                                        {"ROTATED", "rotated"},
                                                        {"EXPIRED", "expired"},
                                                        {"COMPROMISED", "compromised"},
                                                        {"PENDING", "pending"}});
    // The members are cached in state so that native code can compare them without attribute
    // lookups.
    state.active = state.key_status.attr("ACTIVE");
    state.rotated = state.key_status.attr("ROTATED");
    state.expired = state.key_status.attr("EXPIRED");
    state.compromised = state.key_status.attr("COMPROMISED");
    // _value2member_map_ maps each text value to its member, for example "active" to
    // KeyStatus.ACTIVE, for turning record text back into members.
    state.status_members = state.key_status.attr("_value2member_map_");

    m.attr("KeyAlgorithm") = state.key_algorithm = text_enum("KeyAlgorithm", "Supported signing algorithms.",
                                                             {{"RSA_PSS_SHA256", "RSA-PSS-SHA256"},
                                                              {"RSA_PSS_SHA384", "RSA-PSS-SHA384"},
                                                              {"RSA_PSS_SHA512", "RSA-PSS-SHA512"},
                                                              {"LATTICE_44", "ML-DSA-44"},
                                                              {"LATTICE_65", "ML-DSA-65"},
                                                              {"LATTICE_87", "ML-DSA-87"},
                                                              {"HYBRID_RSA_LATTICE65", "HYBRID-RSA-LATTICE65"}});
    // The same text-to-member map for algorithms, for example "ML-DSA-65" to LATTICE_65.
    state.algorithm_members = state.key_algorithm.attr("_value2member_map_");

    m.attr("SigningKey") = state.signing_key = make_signing_key(m, state);
    // The class's own __dict__ is read, not its attributes, so these are the raw functions rather
    // than bound methods. This must follow make_dataclass, which generates __init__.
    py::dict own = state.signing_key.attr("__dict__");
    state.generated_init = own["__init__"];
    state.native_post_init = own["__post_init__"];
    // from_dict is stored as a classmethod object, and __func__ gives the function inside it.
    state.native_from_dict = own["from_dict"].attr("__func__");
    // The field names in the dataclass's field order, as the interned strings held in state.
    state.field_names = py::make_tuple(state.s_kid, state.s_algorithm, state.s_public_key, state.s_status,
                                       state.s_created_at, state.s_expires_at, state.s_rotated_at, state.s_metadata);
    m.attr("KeyRegistry") = make_key_registry(m);
    // prefix defaults to "ks", giving for example "ks-<YYYYMM>-<16 hex digits>".
    ks::py::def<&generate_key_id>(
        m, "generate_key_id", {arg("prefix") = "ks"},
        "A new registry key identifier: '<prefix>-<UTC year and month>-<16 random hex digits>'.");
}

}  // namespace
}  // namespace ks::keys

// The module name, its per-load State type, the module docstring and exec as the load step.
KS_MODULE(keys, ks::keys::State,
          "Key Registry and Management\n\n"
          "Public signing-key records with a lifecycle (SigningKey), the registry that keeps them in one JSON "
          "file (KeyRegistry), its JWKS-like export, and dated random key identifiers (generate_key_id).",
          ks::keys::exec)
