#include "py_key_registry.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include "file_text_encoding.hpp"
#include "json/py_json_reader.hpp"
#include "json/py_json_writer.hpp"
#include "py_c_api.hpp"
#include "py_errors.hpp"
#include "py_publish.hpp"
#include "py_signing_key.hpp"
#include "py_unlocked.hpp"
#include "py_values.hpp"
#include "registry_file.hpp"

namespace ks::keys {

namespace {

py::dict stored(const State& state, py::handle self) {
    py::object keys = self.attr(state.s_keys);
    if (!PyDict_Check(keys.ptr())) ks::py::throw_host_error(PyExc_TypeError, "KeyRegistry._keys must be a dict");
    return py::reinterpret_borrow<py::dict>(keys);
}

// The records in registry order, as a new list (safe against changes made
// while it is walked).
py::list records(const State& state, py::handle self) {
    return py::reinterpret_steal<py::list>(PyDict_Values(stored(state, self).ptr()));
}

bool contains(const py::dict& keys, py::handle kid) {
    const int r = PyDict_Contains(keys.ptr(), kid.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Only None and the empty text mean "not given", for the storage path and the
// list filters alike; any other value counts, false ones (0, False, b"")
// included.
bool is_set(py::handle value) {
    if (value.is_none()) return false;
    return !(PyUnicode_Check(value.ptr()) && PyUnicode_GET_LENGTH(value.ptr()) == 0);
}

// The message with "{}" replaced by the kid in its host text form, as an
// f-string writes it: NULs, lone surrogates and text subclasses come out as
// the host shows them.
py::str kid_message(const char* format, py::handle kid) { return py::str(format).format(kid); }

std::filesystem::path fs_path(py::handle storage_path) {
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(storage_path.ptr(), &encoded)) throw py::error_already_set();
    auto bytes = py::reinterpret_steal<py::bytes>(encoded);
    return std::filesystem::path(std::string(bytes));
}

py::object host_path(const std::filesystem::path& path) {
    return ks::py::steal_or_throw(PyUnicode_DecodeFSDefault(path.c_str()));
}

// Streams the document into the staging file as json.dumps(document,
// indent=2) writes it.
void write_document(const StagingFile& staged, py::handle document) {
    const py::int_ indent(2);
    ks::json::WriteOptions options;
    options.indent = indent.ptr();
    try {
        ks::json::write_json_fd(staged.fd(), document.ptr(), options);
    } catch (py::error_already_set& e) {
        // A failed write comes back as the host's OSError without a file
        // name; it names the file, as every other failure on it does.
        if (e.matches(PyExc_OSError) && e.value().attr("filename").is_none()) {
            e.value().attr("filename") = host_path(staged.target());
        }
        throw;
    }
}

// The document in the file, read as its strict UTF-8 decoding has always
// been read. Bytes that the host's reader of bytes would take otherwise (a
// byte order mark, zero bytes at the start, an encoded surrogate) are
// decoded first, so that they give what the decoding and the reader of text
// give.
py::object parse_file(std::string_view bytes, ks::json::ObjectHook hook) {
    const FileText look = look_at_file_text(bytes);
    if (look.checked_utf8) return ks::json::read_json_utf8(bytes, look.ascii, hook);
    if (look.reads_as_utf8_text) return ks::json::read_json_bytes(bytes, hook);
    const py::object text =
        ks::py::steal_or_throw(PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict"));
    return ks::json::read_json_text(text.ptr(), hook);
}

// Builds the records of the file while it is parsed, straight from the
// members of each object at the depth of the elements of "keys", so that no
// dict is made for them. Objects at that depth under other members are
// built too, and dropped with their member. An object that fails to build
// is left a dict, for the pass over the elements to raise its error in the
// order of the file, after any error of the text itself.
struct RecordBuilder {
    static constexpr unsigned kElementDepth = 3;  // document, "keys", element

    const State& state;
    py::handle cls;

    static PyObject* build(void* context, PyObject* const* items, std::size_t count) {
        const auto& self = *static_cast<const RecordBuilder*>(context);
        try {
            return record_from_members(self.state, self.cls, items, count).release().ptr();
        } catch (py::error_already_set&) {
            return nullptr;
        }
    }

    // Building while the file is parsed must not be told from building
    // after it, so it is done only where from_dict and every step of the
    // construction are the module's own and run no host code. A class whose
    // look-ups fail is left to the pass over the elements, which raises
    // their error at its place.
    bool runs_no_host_code() const {
        if (!Py_IS_TYPE(cls.ptr(), &PyType_Type)) return false;
        try {
            return ks::py::is_bound_native(cls.attr(state.s_from_dict), state.native_from_dict, cls) &&
                   builds_records_natively(state, cls);
        } catch (py::error_already_set&) {
            return false;
        }
    }

    ks::json::ObjectHook hook() const {
        ks::json::ObjectHook hook;
        hook.context = const_cast<RecordBuilder*>(this);
        hook.members = &build;
        hook.members_depth = kElementDepth;
        return hook;
    }
};

std::string bad_file_message(py::handle storage_path, const char* what) {
    return "Registry file " + std::string(py::str(storage_path)) + ": " + what;
}

}  // namespace

void registry_init(const State& state, py::handle self, py::handle storage_path) {
    self.attr(state.s_keys) = py::dict();
    self.attr(state.s_storage_path) = storage_path;
    if (is_set(storage_path) && truthy(storage_path.attr(state.s_exists)())) self.attr(state.s_load)();
}

void registry_add_key(const State& state, py::handle self, py::handle key) {
    py::dict keys = stored(state, self);
    py::object kid = key.attr(state.s_kid);
    if (contains(keys, kid)) {
        ks::py::throw_host_error(PyExc_ValueError, kid_message("Key with kid '{}' already exists", kid));
    }
    keys[kid] = key;
    self.attr(state.s_save)();
}

py::object registry_get_key(const State& state, py::handle self, py::handle kid) {
    PyObject* found = PyDict_GetItemWithError(stored(state, self).ptr(), kid.ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return found ? py::reinterpret_borrow<py::object>(found) : py::none();
}

py::object registry_get_active_key(const State& state, py::handle self, py::handle algorithm) {
    for (py::handle record : records(state, self)) {
        if (compare(record.attr(state.s_algorithm), algorithm, Py_EQ) &&
            truthy(record.attr(state.s_is_valid_for_signing))) {
            return py::reinterpret_borrow<py::object>(record);
        }
    }
    return py::none();
}

py::object registry_get_verification_key(const State& state, py::handle self, py::handle kid) {
    py::object record = registry_get_key(state, self, kid);
    if (!record.is_none() && truthy(record.attr(state.s_is_valid_for_verification))) return record;
    return py::none();
}

void registry_rotate_key(const State& state, py::handle self, py::handle old_kid, py::handle new_key) {
    py::dict keys = stored(state, self);
    py::object old = registry_get_key(state, self, old_kid);
    if (old.is_none()) ks::py::throw_host_error(PyExc_ValueError, kid_message("Key '{}' not found", old_kid));
    // Refuse a taken kid before the old record changes, so a failed rotation
    // leaves no ROTATED record without a successor. A new record without a
    // usable kid fails in add_key below, after the old record has changed.
    bool taken = false;
    try {
        taken = contains(keys, new_key.attr(state.s_kid));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
    }
    if (taken) {
        ks::py::throw_host_error(PyExc_ValueError,
                                 kid_message("Key with kid '{}' already exists", new_key.attr(state.s_kid)));
    }
    old.attr(state.s_status) = state.rotated;
    old.attr(state.s_rotated_at) = state.now();
    self.attr(state.s_add_key)(new_key);
}

void registry_revoke_key(const State& state, py::handle self, py::handle kid, py::handle reason) {
    py::object record = registry_get_key(state, self, kid);
    if (record.is_none()) ks::py::throw_host_error(PyExc_ValueError, kid_message("Key '{}' not found", kid));
    // Metadata of None (a key record may hold null) is refused before
    // anything changes, with the TypeError that writing into it would raise.
    py::object metadata = record.attr(state.s_metadata);
    if (metadata.is_none()) {
        ks::py::throw_host_error(PyExc_TypeError, "'NoneType' object does not support item assignment");
    }
    record.attr(state.s_status) = state.compromised;
    metadata[py::str("revocation_reason")] = reason;
    metadata[py::str("revoked_at")] = state.now().attr(state.s_isoformat)();
    self.attr(state.s_save)();
}

py::list registry_list_keys(const State& state, py::handle self, py::handle status, py::handle algorithm) {
    py::list all = records(state, self);
    const bool by_status = is_set(status);
    const bool by_algorithm = is_set(algorithm);
    if (!by_status && !by_algorithm) return all;
    py::list chosen;
    for (py::handle record : all) {
        if (by_status && !compare(record.attr(state.s_status), status, Py_EQ)) continue;
        if (by_algorithm && !compare(record.attr(state.s_algorithm), algorithm, Py_EQ)) continue;
        chosen.append(record);
    }
    return chosen;
}

int registry_cleanup_expired(const State& state, py::handle self) {
    py::object now = state.now();
    int count = 0;
    for (py::handle record : records(state, self)) {
        if (!compare(record.attr(state.s_status), state.active, Py_EQ)) continue;
        py::object expires = record.attr(state.s_expires_at);
        if (expires.is_none() || !compare(now, expires, Py_GT)) continue;
        record.attr(state.s_status) = state.expired;
        ++count;
    }
    if (count > 0) self.attr(state.s_save)();
    return count;
}

void registry_save(State& state, py::handle self) {
    py::object storage_path = self.attr(state.s_storage_path);
    if (!is_set(storage_path)) return;

    // Held from the first record read to the rename.
    SaveTurns::Turn turn(state.save_turns, self);
    py::list key_records;
    for (py::handle record : records(state, self)) key_records.append(record.attr(state.s_to_dict)());
    py::dict document;
    document["version"] = "1.0";
    document["keys"] = key_records;
    // The host path makes the folders, so a plain text path fails here with
    // the host's AttributeError, as the existence test of the load does.
    py::object parent = storage_path.attr("parent");
    parent.attr("mkdir")(py::arg("parents") = true, py::arg("exist_ok") = true);

    // Every failure from here on drops the staging file with the error.
    StagingFile staged(fs_path(storage_path));
    write_document(staged, document);
    ks::py::run_unlocked([&] { staged.commit(); });
}

void registry_load(const State& state, py::handle self) {
    py::object storage_path = self.attr(state.s_storage_path);
    if (!is_set(storage_path) || !truthy(storage_path.attr(state.s_exists)())) return;

    // The class the module's name SigningKey holds now, a subclass put in
    // its place included. A missing name is raised after the parse, where
    // the look-up has always been.
    const py::object cls =
        py::reinterpret_borrow<py::object>(ks::py::find_module_global(state.module(), py::str("SigningKey")));
    const RecordBuilder builder{state, cls};
    const bool built_in_parse = cls && builder.runs_no_host_code();

    const std::filesystem::path path = fs_path(storage_path);
    const FileBytes bytes = ks::py::run_unlocked([&] { return read_file(path); });
    py::object document = parse_file(bytes.view(), built_in_parse ? builder.hook() : ks::json::ObjectHook{});

    if (!PyDict_Check(document.ptr())) {
        ks::py::throw_host_error(PyExc_ValueError,
                                 bad_file_message(storage_path, "the top-level value is not an object"));
    }
    py::object elements = map_get(document, py::str("keys"), state.absent);
    if (elements.is(state.absent)) return;
    if (!PyList_Check(elements.ptr())) {
        ks::py::throw_host_error(PyExc_ValueError, bad_file_message(storage_path, "\"keys\" is not an array"));
    }

    py::dict keys = stored(state, self);
    // The class found before the parse; a missing name raises here.
    const py::object signing_key = cls ? cls : ks::py::module_global(state.module(), py::str("SigningKey"));
    py::object from_dict = signing_key.attr(state.s_from_dict);
    // SigningKey's own from_dict is run directly; a replacement is called.
    const bool own_from_dict = ks::py::is_bound_native(from_dict, state.native_from_dict, signing_key);
    for (py::handle element : elements) {
        // Only the builder makes instances of the class: JSON makes none.
        if (built_in_parse && Py_IS_TYPE(element.ptr(), reinterpret_cast<PyTypeObject*>(cls.ptr()))) {
            keys[element.attr(state.s_kid)] = element;
            continue;
        }
        if (!PyDict_Check(element.ptr())) {
            ks::py::throw_host_error(PyExc_ValueError,
                                     bad_file_message(storage_path, "an element of \"keys\" is not an object"));
        }
        py::object record = own_from_dict ? signing_key_from_dict(state, signing_key, element) : from_dict(element);
        keys[record.attr(state.s_kid)] = record;
    }
}

void raise_os_error(const FileError& e) {
    ks::py::throw_host_error(PyExc_OSError,
                             py::make_tuple(e.err(), std::generic_category().message(e.err()), host_path(e.path())));
}

py::dict registry_export_jwks(const State& state, py::handle self) {
    py::list entries;
    for (py::handle record : records(state, self)) {
        if (!truthy(record.attr(state.s_is_valid_for_verification))) continue;
        py::object alg = member_value(record.attr(state.s_algorithm), state.key_algorithm);
        if (!PyUnicode_Check(alg.ptr())) {
            const std::string kid = py::str(record.attr(state.s_kid));
            const std::string type = py::str(py::type::handle_of(alg).attr("__name__"));
            ks::py::throw_host_error(PyExc_TypeError, "Key '" + kid + "' has an algorithm that is not text: " + type);
        }
        const int rsa = PySequence_Contains(alg.ptr(), state.s_rsa.ptr());
        if (rsa < 0) throw py::error_already_set();
        py::dict entry;
        entry[state.s_kid] = record.attr(state.s_kid);
        entry[state.s_alg] = alg;
        entry[state.s_use] = "sig";
        entry[state.s_status] = member_value(record.attr(state.s_status), state.key_status);
        entry[state.s_kty] = rsa ? "RSA" : "PQC";
        entry[rsa ? state.s_x5c : state.s_x] = record.attr(state.s_public_key);
        entries.append(entry);
    }
    py::dict document;
    document["keys"] = entries;
    document["generated_at"] = state.now().attr(state.s_isoformat)();
    return document;
}

}  // namespace ks::keys
