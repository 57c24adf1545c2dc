// The `keys` module: KeyStatus, KeyAlgorithm, SigningKey, KeyRegistry and
// generate_key_id. The enumerations are the host's own text enumerations, the
// record a host dataclass, and the registry a plain host class; their
// behaviour lives in the native functions wired in here.
#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

#include "host.hpp"
#include "key_id_generator.hpp"
#include "py_key_registry.hpp"
#include "module_def.hpp"
#include "py_class.hpp"
#include "py_signing_key.hpp"

namespace {

namespace py = pybind11;
using namespace ks::keys;
using ks::py::classmethod;
using ks::py::make_class;
using ks::py::method;
using ks::py::readonly_property;
using namespace pybind11::literals;

using Members = std::vector<std::pair<const char*, const char*>>;

// class <name>(str, Enum) with the given members, in order.
py::object text_enum(const char* name, const char* doc, const Members& members) {
    py::list names;
    for (const auto& [member, value] : members) names.append(py::make_tuple(member, value));
    py::object cls = py::module_::import("enum").attr("Enum")(
        name, names, "module"_a = "keys", "qualname"_a = name, "type"_a = py::type::of(py::str()));
    cls.attr("__doc__") = doc;
    return cls;
}

py::object make_signing_key(const HostRef& host) {
    auto dataclasses = py::module_::import("dataclasses");
    auto field = dataclasses.attr("field");
    auto typing = py::module_::import("typing");
    py::object optional_time = typing.attr("Optional")[host->datetime];
    py::object text = py::type::of(py::str());

    py::object now_utc = py::cpp_function([host]() { return host->now(); }, py::name("_now_utc"));
    py::list fields;
    fields.append(py::make_tuple("kid", text));
    fields.append(py::make_tuple("algorithm", host->key_algorithm));
    fields.append(py::make_tuple("public_key", text));
    fields.append(py::make_tuple("status", host->key_status, field("default"_a = host->active)));
    fields.append(py::make_tuple("created_at", host->datetime, field("default_factory"_a = now_utc)));
    fields.append(py::make_tuple("expires_at", optional_time, field("default"_a = py::none())));
    fields.append(py::make_tuple("rotated_at", optional_time, field("default"_a = py::none())));
    fields.append(py::make_tuple("metadata", typing.attr("Dict")[py::make_tuple(text, typing.attr("Any"))],
                                 field("default_factory"_a = py::type::of(py::dict()))));

    py::dict ns;
    ns["__doc__"] = "A public signing key: its identifier, algorithm label, key text and lifecycle.";
    ns["__post_init__"] = method(
        "__post_init__", [host](py::object self) { complete_expiry(*host, self); }, py::arg("self"));
    ns["is_valid_for_signing"] = readonly_property(
        "is_valid_for_signing", [host](py::object self) { return valid_for_signing(*host, self); },
        "Check if key can be used for signing.");
    ns["is_valid_for_verification"] = readonly_property(
        "is_valid_for_verification",
        [host](py::object self) { return valid_for_verification(*host, self); },
        "Check if key can be used for verification.");
    ns["to_dict"] = method(
        "to_dict", [host](py::object self) { return key_record(*host, self); }, py::arg("self"),
        "The key record of this key: a new map, times as ISO text.");
    ns["from_dict"] = classmethod(
        "from_dict",
        [host](py::object cls, py::object data) { return record_from_map(*host, cls, data); },
        py::arg("cls"), py::arg("data"), "Build a key from its key record.");

    return dataclasses.attr("make_dataclass")("SigningKey", fields, "namespace"_a = ns, "module"_a = "keys");
}

py::object make_key_registry(const HostRef& host) {
    namespace reg = ks::keys::registry;
    py::dict ns;
    ns["__doc__"] =
        "Signing-key records indexed by kid, in the order they were first stored, "
        "kept in one JSON file when a storage path is given.";
    // pybind11 treats a function named "__init__" as one of its own
    // constructors, so this one carries another name.
    ns["__init__"] = method(
        "init", [host](py::object self, py::object path) { reg::init(*host, self, path); },
        py::arg("self"), py::arg("storage_path") = py::none());
    ns["add_key"] = method(
        "add_key", [host](py::object self, py::object key) { reg::add_key(*host, self, key); },
        py::arg("self"), py::arg("key"), "Store a new key and save the registry.");
    ns["get_key"] = method(
        "get_key", [host](py::object self, py::object kid) { return reg::get_key(*host, self, kid); },
        py::arg("self"), py::arg("kid"), "The key stored under kid, or None.");
    ns["get_active_key"] = method(
        "get_active_key",
        [host](py::object self, py::object alg) { return reg::get_active_key(*host, self, alg); },
        py::arg("self"), py::arg("algorithm"),
        "The first key in registry order with this algorithm that is valid for signing, or None.");
    ns["get_verification_key"] = method(
        "get_verification_key",
        [host](py::object self, py::object kid) { return reg::get_verification_key(*host, self, kid); },
        py::arg("self"), py::arg("kid"), "The key stored under kid if it is valid for verification, or None.");
    ns["rotate_key"] = method(
        "rotate_key",
        [host](py::object self, py::object old_kid, py::object new_key) {
            reg::rotate_key(*host, self, old_kid, new_key);
        },
        py::arg("self"), py::arg("old_kid"), py::arg("new_key"),
        "Mark old_kid ROTATED and add new_key (saved by the add).");
    ns["revoke_key"] = method(
        "revoke_key",
        [host](py::object self, py::object kid, py::object reason) {
            reg::revoke_key(*host, self, kid, reason);
        },
        py::arg("self"), py::arg("kid"), py::arg("reason") = "compromised",
        "Mark a key COMPROMISED, note the reason and time in its metadata, and save.");
    ns["list_keys"] = method(
        "list_keys",
        [host](py::object self, py::object status, py::object alg) {
            return reg::list_keys(*host, self, status, alg);
        },
        py::arg("self"), py::arg("status") = py::none(), py::arg("algorithm") = py::none(),
        "The stored keys in registry order, filtered by status and algorithm when given.");
    ns["cleanup_expired"] = method(
        "cleanup_expired", [host](py::object self) { return reg::cleanup_expired(*host, self); },
        py::arg("self"), "Mark ACTIVE keys past their expiry EXPIRED; save if any changed; return how many.");
    ns["_save"] = method(
        "_save", [host](py::object self) { reg::save(*host, self); }, py::arg("self"));
    ns["_load"] = method(
        "_load", [host](py::object self) { reg::load(*host, self); }, py::arg("self"));
    ns["export_jwks"] = method(
        "export_jwks", [host](py::object self) { return reg::export_jwks(*host, self); }, py::arg("self"),
        "The keys still valid for verification as a JWKS-like document.");
    return make_class("KeyRegistry", "keys", ns);
}

void fill(py::module_ m) {
    std::shared_ptr<Host> host = Host::import();

    host->key_status = text_enum("KeyStatus", "Key lifecycle status.",
                                 {{"ACTIVE", "active"},
                                  {"ROTATED", "rotated"},
                                  {"EXPIRED", "expired"},
                                  {"COMPROMISED", "compromised"},
                                  {"PENDING", "pending"}});
    host->active = host->key_status.attr("ACTIVE");
    host->rotated = host->key_status.attr("ROTATED");
    host->expired = host->key_status.attr("EXPIRED");
    host->compromised = host->key_status.attr("COMPROMISED");
    m.attr("KeyStatus") = host->key_status;

    host->key_algorithm = text_enum("KeyAlgorithm", "Supported signing algorithms.",
                                    {{"RSA_PSS_SHA256", "RSA-PSS-SHA256"},
                                     {"RSA_PSS_SHA384", "RSA-PSS-SHA384"},
                                     {"RSA_PSS_SHA512", "RSA-PSS-SHA512"},
                                     {"LATTICE_44", "ML-DSA-44"},
                                     {"LATTICE_65", "ML-DSA-65"},
                                     {"LATTICE_87", "ML-DSA-87"},
                                     {"HYBRID_RSA_LATTICE65", "HYBRID-RSA-LATTICE65"}});
    m.attr("KeyAlgorithm") = host->key_algorithm;

    host->signing_key = make_signing_key(host);
    m.attr("SigningKey") = host->signing_key;

    m.attr("KeyRegistry") = make_key_registry(host);

    m.attr("generate_key_id") = ks::py::hide_argument_values(py::cpp_function(
        [host](py::object prefix) {
            const std::string hex = random_hex(8);
            py::object now = host->now();
            // The prefix goes in as its host text form, whatever it holds.
            const std::string rest =
                format_key_id("", now.attr("year").cast<int>(), now.attr("month").cast<int>(), hex);
            return py::str("{}{}").format(prefix, rest);
        },
        py::name("generate_key_id"), py::arg("prefix") = "ks",
        "A new registry key identifier: '<prefix>-<UTC year and month>-<16 random hex digits>'."));
}

}  // namespace

KS_MULTIPHASE_MODULE(keys,
                     "Key Registry and Management\n\n"
                     "Public signing-key records with a lifecycle (SigningKey), the registry that keeps "
                     "them in one JSON file (KeyRegistry), its JWKS-like export, and dated random key "
                     "identifiers (generate_key_id).",
                     fill)
