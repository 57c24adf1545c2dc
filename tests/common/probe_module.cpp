// `shape_probe`: a module built only for the tests of common/'s host
// helpers. It publishes one callable of every kind, keeps host objects and a
// native counter in its State, and throws native errors for its module's
// translation table to turn into host errors.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "py_bytes.hpp"
#include "py_c_api.hpp"
#include "py_errors.hpp"
#include "py_module_def.hpp"
#include "py_native_value.hpp"
#include "py_publish.hpp"

namespace {

namespace py = pybind11;
using ks::py::arg;
using ks::py::kw_only;
using ks::py::pos_only;

// Native errors, as host-free code would throw them.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Carries an errno value and a path; raise_file_failure, registered for it in exec, builds the
// host error from those two, so the fixed what() text never reaches the host.
struct FileFailure : std::runtime_error {
    FileFailure(int code, std::string path) : std::runtime_error("file failure"), code(code), path(std::move(path)) {}
    int code;
    std::string path;
};

// exec fills in the three host objects; refs() returns references to those three only, leaving out
// calls, which holds no host object.
struct State : ks::py::ModuleState<State> {
    py::object json_decoder_init;  // json.JSONDecoder.__init__
    py::object binascii_error;     // binascii.Error
    py::object level_65;           // a default that is not a literal
    long calls = 0;                // a native cache
    auto refs() { return std::tie(json_decoder_init, binascii_error, level_65); }
};

// The host's OSError for a failed file operation: errno, its text, the
// path; the host picks the subclass (FileNotFoundError) from errno.
void raise_file_failure(const FileFailure& e, State&) {
    // The tuple is OSError's constructor arguments: fail("file") gives (ENOENT, its strerror text,
    // "/nowhere/probe.json").
    ks::py::throw_host_error(PyExc_OSError, py::make_tuple(e.code, std::strerror(e.code), e.path));
}

// --- Vault: the kinds of a class

void vault_init(py::handle self, py::object secret, int level, py::object label) {
    // The secret sits under a leading-underscore name; neither __repr__ nor level_name reads it.
    self.attr("_secret") = secret;
    self.attr("level") = level;
    self.attr("label") = label;
}

py::object vault_combine(py::handle self, py::args parts, py::object sep) {
    py::list texts;
    texts.append(self.attr("label"));
    // Label first, then each part in order: label "v", parts ("a", "b") and the default sep "-"
    // give "v-a-b".
    for (py::handle part : parts) texts.append(part);
    return sep.attr("join")(texts);
}

// Calling cls, not Vault, makes create on a subclass return that subclass.
py::object vault_create(py::handle cls, py::object secret, py::object level) { return cls(secret, level); }

bool check_level(int level) {
    // Any level but 44, 65 or 87 throws Refusal, which exec turns into ValueError, so true is the
    // only value returned.
    if (level != 44 && level != 65 && level != 87) throw Refusal("no such level");
    return true;
}

std::string vault_level_name(py::handle self) { return "L" + std::string(py::str(self.attr("level"))); }

py::str vault_repr(py::handle self) { return py::str("Vault(level={})").format(self.attr("level")); }

// --- TaggedDecoder: a subclass of a host class whose __init__ passes its
// arguments through to the base

void decoder_init(State& state, py::handle self, py::args args, py::kwargs options) {
    // Unless the caller names its own object_hook, the instance's tag method becomes the hook;
    // every argument then goes unchanged to JSONDecoder.__init__ with self in front.
    if (!options.contains("object_hook")) options["object_hook"] = self.attr("tag");
    state.json_decoder_init(self, *args, **options);
}

// --- Tally: a class whose instances hold native data

struct Counter {
    long total = 0;
};

void tally_init(py::handle self, long start) { self.attr("_counter") = ks::py::hold_native(Counter{start}); }

long tally_add(py::handle self, long amount) {
    Counter& counter = ks::py::held_native<Counter>(self.attr("_counter"), "Tally._counter");
    // counter is a reference, so += changes the held total: start 10, add(5) returns 15, then
    // add(2) returns 17.
    return counter.total += amount;
}

// --- Pair: a dataclass whose namespace comes from the builder

void pair_post_init(py::handle self) {
    // left defaults to None in exec's field list, so Pair(3) ends with left 3 and total 6.
    if (self.attr("left").is_none()) self.attr("left") = self.attr("right");
}

py::object pair_total(py::handle self) { return self.attr("left") + self.attr("right"); }

// --- module functions

long count_call(State& state) { return ++state.calls; }

py::tuple echo(py::object value, py::kwargs options) { return py::make_tuple(value, options); }

py::tuple type_names(py::handle obj) { return py::make_tuple(ks::py::type_name(obj), ks::py::class_name(obj)); }

// The text signature of a parameter list named by `which`, or the
// refusal of a list the host would not take as a `def`.
std::string parameter_list(const std::string& which) {
    using ks::py::varargs;
    using ks::py::varkw;
    using List = std::initializer_list<ks::py::Param>;
    // Builds Params from the leading name, "self" or nullptr, and the list, keeping only its text
    // signature.
    const auto signature = [](const char* leading, List list) { return ks::py::Params(leading, list).text_signature; };
    if (which == "every kind") {
        // a and b precede pos_only and so are positional-only; after *rest, d and e are
        // keyword-only, and **options takes the other keywords.
        return signature("self", {"a", arg("b") = 2, pos_only, arg("c") = "x", varargs("rest"), "d",
                                  arg("e") = py::none(), varkw("options")});
    }
    if (which == "literals") {
        // Defaults of four literal kinds, a bool, a float, bytes holding a NUL byte and a string
        // holding a quote, each spelt its own way in the text.
        return signature(nullptr, {arg("t") = true, arg("f") = 1.5, arg("b") = py::bytes(std::string(1, '\0')), arg("s") = "it's"});
    }
    if (which == "bare star") return signature(nullptr, {kw_only, "k"});
    if (which == "duplicate") return signature("self", {"self"});
    if (which == "required after default") return signature(nullptr, {arg("a") = 1, "b"});
    if (which == "star without names") return signature(nullptr, {"a", kw_only});
    if (which == "star then catch-all") return signature(nullptr, {kw_only, varkw("kw")});
    if (which == "after catch-all") return signature(nullptr, {varkw("kw"), "a"});
    if (which == "slash first") return signature(nullptr, {pos_only, "a"});
    if (which == "object default") return signature(nullptr, {arg("o") = py::dict()});
    if (which == "same catch-all names") return signature(nullptr, {varargs("x"), varkw("x")});
    // Any other name throws std::invalid_argument, which exec registers no translation for.
    throw std::invalid_argument("unknown list");
}

// Refusal and FileFailure go through the translations exec registers, the host-* cases raise a
// host error directly, and bad_alloc and runtime_error have no translation registered in exec.
void fail(State& state, const std::string& how) {
    if (how == "refusal") throw Refusal("refused by the probe");
    if (how == "file") throw FileFailure(ENOENT, "/nowhere/probe.json");
    if (how == "host-kind") ks::py::throw_host_error(state.binascii_error, "Incorrect padding");
    if (how == "host-value") ks::py::throw_host_error(PyExc_KeyError, py::str("kid-7"));
    if (how == "memory") throw std::bad_alloc();
    if (how == "plain") throw std::runtime_error("plain native failure");
    throw std::invalid_argument("unknown failure");
}

// The base64 reader and writer of arguments, as the modules use them.
py::bytes b64decode(py::handle data, bool urlsafe) {
    using ks::base64::Alphabet;
    return ks::py::to_bytes(ks::py::b64decode_arg(data, urlsafe ? Alphabet::UrlSafe : Alphabet::Standard));
}

py::str b64encode(py::handle data) { return ks::py::b64encode_arg(data); }

void exec(py::module_ m, State& state) {
    // The translations come first, so they are in place before anything later in exec runs; with
    // KS_PROBE_FAIL_LOAD set, exec throws before importing or publishing anything.
    state.translate<Refusal>(PyExc_ValueError);
    state.translate<FileFailure, &raise_file_failure>();
    if (std::getenv("KS_PROBE_FAIL_LOAD") != nullptr) throw Refusal("the probe refuses to load");

    py::module_ json = py::module_::import("json");
    state.json_decoder_init = json.attr("JSONDecoder").attr("__init__");
    state.binascii_error = py::module_::import("binascii").attr("Error");
    // One int object is both the module's LEVEL_65 and the State value, so create's default, shown
    // as LEVEL_65, is the object the module publishes.
    m.attr("LEVEL_65") = state.level_65 = py::int_(65);

    ks::py::ClassBuilder vault(m, "Vault", "Holds a secret; shows its level, never the secret.");
    // secret is required, level defaults to 65, and label, after kw_only, is keyword-only with
    // None as default.
    vault.init<&vault_init>({"secret", arg("level") = 65, kw_only, arg("label") = py::none()},
                            "Keeps the secret, its level and a label.")
        .method<&vault_combine>("combine", {ks::py::varargs("parts"), arg("sep") = "-"},
                                "The label and the parts, joined by sep.")
        .class_method<&vault_create>("create", {"secret", arg("level").shown_as("LEVEL_65") = state.level_65},
                                     "A vault made by the class it is called on.")
        .static_method<&check_level>("check_level", {"level"}, "True for 44, 65 and 87; ValueError otherwise.")
        .property<&vault_level_name>("level_name", "The level as 'L' and its number.")
        .method<&vault_repr>("__repr__", {});
    m.attr("Vault") = vault.build();

    ks::py::ClassBuilder decoder(m, "TaggedDecoder", "A JSON decoder that marks every object it reads.");
    decoder.init<&decoder_init>({pos_only, ks::py::varargs("args"), ks::py::varkw("kwargs")})
        .method<[](py::handle, py::object obj) {
            // object_hook's return value replaces each decoded dict, so the hook returns obj after
            // marking it.
            obj["tagged"] = true;
            return obj;
        }>("tag", {"obj"}, "Marks a decoded object.");
    // The tuple lists the bases, making TaggedDecoder a subclass of json.JSONDecoder.
    m.attr("TaggedDecoder") = decoder.build(py::make_tuple(json.attr("JSONDecoder")));

    ks::py::ClassBuilder tally(m, "Tally", "A running total kept in native memory.");
    tally.init<&tally_init>({arg("start") = 0}).method<&tally_add>("add", {"amount"}, "Adds to the total; returns it.");
    m.attr("Tally") = tally.build();

    ks::py::ClassBuilder pair(m, "Pair");
    // This builder is never built: only its namespace, holding __post_init__ and total, goes into
    // make_dataclass.
    pair.method<&pair_post_init>("__post_init__", {}).property<&pair_total>("total", "left + right");
    py::list fields;
    fields.append(py::make_tuple("right", py::type::of(py::int_())));
    // right has no default and left does, so right comes first: a dataclass refuses a field
    // without a default after one with it.
    fields.append(py::make_tuple("left", py::object(py::type::of(py::int_())),
                                 py::module_::import("dataclasses").attr("field")(py::arg("default") = py::none())));
    m.attr("Pair") = py::module_::import("dataclasses")
                         .attr("make_dataclass")("Pair", fields, py::arg("namespace") = pair.ns(),
                                                 py::arg("module") = "shape_probe");

    // Each module object has its own State, so the count is per module object.
    ks::py::def<&count_call>(m, "count_call", {}, "How many times this module object was asked.");
    // value is positional-only, so echo(1, value=2) does not clash: value=2 lands in options.
    ks::py::def<&echo>(m, "echo", {"value", pos_only, ks::py::varkw("options")}, "The value and the options.");
    ks::py::def<&type_names>(m, "type_names", {"obj"});
    ks::py::def<&parameter_list>(m, "parameter_list", {"which"});
    ks::py::def<&fail>(m, "fail", {"how"}, "Raises the failure named by `how`.");
    ks::py::def<&b64decode>(m, "b64decode", {"data", arg("urlsafe") = false});
    ks::py::def<&b64encode>(m, "b64encode", {"data"});
}

}  // namespace

KS_MODULE(shape_probe, State, "Test-only: one callable of every published kind.", exec)
