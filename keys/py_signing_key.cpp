#include "py_signing_key.hpp"

namespace ks::keys {

namespace {

py::object iso_or_null(const Host& host, py::handle time) {
    return truthy(time) ? time.attr(host.isoformat)() : py::none();
}

// A timestamp read from a key record, or None when the value is absent or
// false.
py::object time_from(const Host& host, py::handle data, py::handle key) {
    py::object text = map_get(data, key, py::none());
    return truthy(text) ? host.fromisoformat(text) : py::none();
}

}  // namespace

void complete_expiry(const Host& host, py::handle self) {
    if (!self.attr(host.expires_at).is_none()) return;
    py::object created = self.attr(host.created_at);
    auto sum = py::reinterpret_steal<py::object>(PyNumber_Add(created.ptr(), host.lifetime.ptr()));
    if (!sum) throw py::error_already_set();
    self.attr(host.expires_at) = sum;
}

bool valid_for_signing(const Host& host, py::handle self) {
    if (compare(self.attr(host.status), host.active, Py_NE)) return false;
    py::object expires = self.attr(host.expires_at);
    return !(truthy(expires) && compare(host.now(), expires, Py_GT));
}

bool valid_for_verification(const Host& host, py::handle self) {
    py::object status = self.attr(host.status);
    return !compare(status, host.compromised, Py_EQ) && !compare(status, host.expired, Py_EQ);
}

py::dict key_record(const Host& host, py::handle self) {
    py::dict record;
    record[host.kid] = self.attr(host.kid);
    record[host.algorithm] = member_value(self.attr(host.algorithm), host.key_algorithm);
    record[host.public_key] = self.attr(host.public_key);
    record[host.status] = member_value(self.attr(host.status), host.key_status);
    record[host.created_at] = self.attr(host.created_at).attr(host.isoformat)();
    record[host.expires_at] = iso_or_null(host, self.attr(host.expires_at));
    record[host.rotated_at] = iso_or_null(host, self.attr(host.rotated_at));
    record[host.metadata] = self.attr(host.metadata);
    return record;
}

py::object record_from_map(const Host& host, py::handle cls, py::handle data) {
    auto item = [&](const py::str& key) -> py::object { return py::reinterpret_borrow<py::object>(data)[key]; };

    py::dict fields;
    fields[host.kid] = item(host.kid);
    fields[host.algorithm] = host.key_algorithm(item(host.algorithm));
    fields[host.public_key] = item(host.public_key);
    fields[host.status] = host.key_status(map_get(data, host.status, host.active.attr(host.value)));
    py::object created = time_from(host, data, host.created_at);
    fields[host.created_at] = created.is_none() ? host.now() : created;
    fields[host.expires_at] = time_from(host, data, host.expires_at);
    fields[host.rotated_at] = time_from(host, data, host.rotated_at);

    // Absent metadata gets a new map; present metadata is shared, null included.
    py::object metadata = map_get(data, host.metadata, host.absent);
    fields[host.metadata] = metadata.is(host.absent) ? py::dict() : metadata;

    return py::reinterpret_borrow<py::object>(cls)(**fields);
}

}  // namespace ks::keys

