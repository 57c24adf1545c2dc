#include "py_key_registry.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "py_json_writer.hpp"
#include "registry_file.hpp"

namespace ks::keys::registry {

namespace {

py::dict stored(const Host& host, py::handle self) {
    py::object keys = self.attr(host.keys_attr);
    if (!PyDict_Check(keys.ptr())) throw py::type_error("KeyRegistry._keys must be a dict");
    return py::reinterpret_borrow<py::dict>(keys);
}

// The records in registry order, as a new list (safe against changes made
// while it is walked).
py::list records(const Host& host, py::handle self) {
    return py::reinterpret_steal<py::list>(PyDict_Values(stored(host, self).ptr()));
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

// "{kid}" in its host text form, as an f-string writes it: NULs, lone
// surrogates and text subclasses come out as the host shows them.
[[noreturn]] void raise_value_error(const char* format, py::handle kid) {
    py::object message = py::str(format).format(kid);
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    throw py::error_already_set();
}

std::filesystem::path fs_path(py::handle storage_path) {
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(storage_path.ptr(), &encoded)) throw py::error_already_set();
    auto bytes = py::reinterpret_steal<py::bytes>(encoded);
    return std::filesystem::path(std::string(bytes));
}

// Raises the host's OSError subclass for the errno, naming the path.
[[noreturn]] void raise_os_error(const FileError& e) {
    py::object filename = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefault(e.path().c_str()));
    if (!filename) throw py::error_already_set();
    py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        e.err(), std::generic_category().message(e.err()), filename);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_bad_file(py::handle storage_path, const char* what) {
    throw py::value_error("Registry file " + std::string(py::str(storage_path)) + ": " + what);
}

}  // namespace

void init(const Host& host, py::handle self, py::handle storage_path) {
    self.attr(host.keys_attr) = py::dict();
    self.attr(host.storage_path_attr) = storage_path;
    if (is_set(storage_path) && truthy(storage_path.attr("exists")())) self.attr(host.load)();
}

void add_key(const Host& host, py::handle self, py::handle key) {
    py::dict keys = stored(host, self);
    py::object kid = key.attr(host.kid);
    if (contains(keys, kid)) {
        raise_value_error("Key with kid '{}' already exists", kid);
    }
    keys[kid] = key;
    self.attr(host.save)();
}

py::object get_key(const Host& host, py::handle self, py::handle kid) {
    PyObject* found = PyDict_GetItemWithError(stored(host, self).ptr(), kid.ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return found ? py::reinterpret_borrow<py::object>(found) : py::none();
}

py::object get_active_key(const Host& host, py::handle self, py::handle algorithm) {
    for (py::handle record : records(host, self)) {
        if (compare(record.attr(host.algorithm), algorithm, Py_EQ) &&
            truthy(record.attr(host.is_valid_for_signing))) {
            return py::reinterpret_borrow<py::object>(record);
        }
    }
    return py::none();
}

py::object get_verification_key(const Host& host, py::handle self, py::handle kid) {
    py::object record = get_key(host, self, kid);
    if (!record.is_none() && truthy(record.attr(host.is_valid_for_verification))) return record;
    return py::none();
}

void rotate_key(const Host& host, py::handle self, py::handle old_kid, py::handle new_key) {
    py::dict keys = stored(host, self);
    py::object old = get_key(host, self, old_kid);
    if (old.is_none()) raise_value_error("Key '{}' not found", old_kid);
    // Refuse a taken kid before the old record changes, so a failed rotation
    // leaves no ROTATED record without a successor. A new record without a
    // usable kid fails in add_key below, after the old record has changed.
    bool taken = false;
    try {
        taken = contains(keys, new_key.attr(host.kid));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
    }
    if (taken) raise_value_error("Key with kid '{}' already exists", new_key.attr(host.kid));
    old.attr(host.status) = host.rotated;
    old.attr(host.rotated_at) = host.now();
    self.attr(host.add_key)(new_key);
}

void revoke_key(const Host& host, py::handle self, py::handle kid, py::handle reason) {
    py::object record = get_key(host, self, kid);
    if (record.is_none()) raise_value_error("Key '{}' not found", kid);
    // Metadata of None (a key record may hold null) is refused before
    // anything changes, with the TypeError that writing into it would raise.
    py::object metadata = record.attr(host.metadata);
    if (metadata.is_none()) throw py::type_error("'NoneType' object does not support item assignment");
    record.attr(host.status) = host.compromised;
    metadata[py::str("revocation_reason")] = reason;
    metadata[py::str("revoked_at")] = host.now().attr(host.isoformat)();
    self.attr(host.save)();
}

py::list list_keys(const Host& host, py::handle self, py::handle status, py::handle algorithm) {
    py::list all = records(host, self);
    const bool by_status = is_set(status);
    const bool by_algorithm = is_set(algorithm);
    if (!by_status && !by_algorithm) return all;
    py::list chosen;
    for (py::handle record : all) {
        if (by_status && !compare(record.attr(host.status), status, Py_EQ)) continue;
        if (by_algorithm && !compare(record.attr(host.algorithm), algorithm, Py_EQ)) continue;
        chosen.append(record);
    }
    return chosen;
}

int cleanup_expired(const Host& host, py::handle self) {
    py::object now = host.now();
    int count = 0;
    for (py::handle record : records(host, self)) {
        if (!compare(record.attr(host.status), host.active, Py_EQ)) continue;
        py::object expires = record.attr(host.expires_at);
        if (expires.is_none() || !compare(now, expires, Py_GT)) continue;
        record.attr(host.status) = host.expired;
        ++count;
    }
    if (count > 0) self.attr(host.save)();
    return count;
}

void save(const Host& host, py::handle self) {
    py::object storage_path = self.attr(host.storage_path_attr);
    if (!is_set(storage_path)) return;

    // Held from the first record read to the rename.
    SaveTurns::Turn turn(*host.save_turns, self);
    py::list key_records;
    for (py::handle record : records(host, self)) key_records.append(record.attr(host.to_dict)());
    py::dict document;
    document["version"] = "1.0";
    document["keys"] = key_records;
    // The host path makes the folders, so a plain text path fails here with
    // the host's AttributeError, as the existence test of the load does.
    py::object parent = storage_path.attr("parent");
    parent.attr("mkdir")(py::arg("parents") = true, py::arg("exist_ok") = true);
    // The whole text is made before the file is touched.
    const TextParts text = dump_indented(document);
    const std::filesystem::path path = fs_path(storage_path);

    const std::vector<std::string_view> parts(text.begin(), text.end());
    try {
        py::gil_scoped_release unlocked;
        replace_file(path, parts);
    } catch (const FileError& e) {
        raise_os_error(e);
    }
}

void load(const Host& host, py::handle self) {
    py::object storage_path = self.attr(host.storage_path_attr);
    if (!is_set(storage_path) || !truthy(storage_path.attr("exists")())) return;

    const std::filesystem::path path = fs_path(storage_path);
    std::string bytes;
    try {
        py::gil_scoped_release unlocked;
        bytes = read_file(path);
    } catch (const FileError& e) {
        raise_os_error(e);
    }
    auto text = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict"));
    if (!text) throw py::error_already_set();
    py::object document = py::module_::import("json").attr("loads")(text);

    if (!PyDict_Check(document.ptr())) raise_bad_file(storage_path, "the top-level value is not an object");
    py::object elements = map_get(document, py::str("keys"), host.absent);
    if (elements.is(host.absent)) return;
    if (!PyList_Check(elements.ptr())) raise_bad_file(storage_path, "\"keys\" is not an array");

    py::dict keys = stored(host, self);
    py::object from_dict = host.signing_key.attr(host.from_dict);
    for (py::handle element : elements) {
        if (!PyDict_Check(element.ptr())) raise_bad_file(storage_path, "an element of \"keys\" is not an object");
        py::object record = from_dict(element);
        keys[record.attr(host.kid)] = record;
    }
}

py::dict export_jwks(const Host& host, py::handle self) {
    py::list entries;
    for (py::handle record : records(host, self)) {
        if (!truthy(record.attr(host.is_valid_for_verification))) continue;
        py::object alg = member_value(record.attr(host.algorithm), host.key_algorithm);
        if (!PyUnicode_Check(alg.ptr())) {
            throw py::type_error("Key '" + std::string(py::str(record.attr(host.kid))) +
                                 "' has an algorithm that is not text: " +
                                 std::string(py::str(py::type::handle_of(alg).attr("__name__"))));
        }
        const int rsa = PySequence_Contains(alg.ptr(), py::str("RSA").ptr());
        if (rsa < 0) throw py::error_already_set();
        py::dict entry;
        entry["kid"] = record.attr(host.kid);
        entry["alg"] = alg;
        entry["use"] = "sig";
        entry["status"] = member_value(record.attr(host.status), host.key_status);
        entry["kty"] = rsa ? "RSA" : "PQC";
        entry[rsa ? "x5c" : "x"] = record.attr(host.public_key);
        entries.append(entry);
    }
    py::dict document;
    document["keys"] = entries;
    document["generated_at"] = host.now().attr(host.isoformat)();
    return document;
}

}  // namespace ks::keys::registry
