#include "py_signing_key.hpp"

#include "py_values.hpp"

namespace ks::keys {

namespace {

py::object iso_or_null(const State& state, py::handle time) {
    return truthy(time) ? time.attr(state.isoformat)() : py::none();
}

// A timestamp read from a key record, or None when the value is absent or
// false.
py::object time_from(const State& state, py::handle data, py::handle key) {
    py::object text = map_get(data, key, py::none());
    return truthy(text) ? state.fromisoformat(text) : py::none();
}

}  // namespace

void complete_expiry(const State& state, py::handle self) {
    if (!self.attr(state.expires_at).is_none()) return;
    py::object created = self.attr(state.created_at);
    auto sum = py::reinterpret_steal<py::object>(PyNumber_Add(created.ptr(), state.lifetime.ptr()));
    if (!sum) throw py::error_already_set();
    self.attr(state.expires_at) = sum;
}

bool valid_for_signing(const State& state, py::handle self) {
    if (compare(self.attr(state.status), state.active, Py_NE)) return false;
    py::object expires = self.attr(state.expires_at);
    return !(truthy(expires) && compare(state.now(), expires, Py_GT));
}

bool valid_for_verification(const State& state, py::handle self) {
    py::object status = self.attr(state.status);
    return !compare(status, state.compromised, Py_EQ) && !compare(status, state.expired, Py_EQ);
}

py::dict key_record(const State& state, py::handle self) {
    py::dict record;
    record[state.kid] = self.attr(state.kid);
    record[state.algorithm] = member_value(self.attr(state.algorithm), state.key_algorithm);
    record[state.public_key] = self.attr(state.public_key);
    record[state.status] = member_value(self.attr(state.status), state.key_status);
    record[state.created_at] = self.attr(state.created_at).attr(state.isoformat)();
    record[state.expires_at] = iso_or_null(state, self.attr(state.expires_at));
    record[state.rotated_at] = iso_or_null(state, self.attr(state.rotated_at));
    record[state.metadata] = self.attr(state.metadata);
    return record;
}

py::object record_from_map(const State& state, py::handle cls, py::handle data) {
    auto item = [&](const py::str& key) -> py::object { return py::reinterpret_borrow<py::object>(data)[key]; };

    py::dict fields;
    fields[state.kid] = item(state.kid);
    fields[state.algorithm] = state.key_algorithm(item(state.algorithm));
    fields[state.public_key] = item(state.public_key);
    fields[state.status] = state.key_status(map_get(data, state.status, state.active.attr(state.value)));
    py::object created = time_from(state, data, state.created_at);
    fields[state.created_at] = created.is_none() ? state.now() : created;
    fields[state.expires_at] = time_from(state, data, state.expires_at);
    fields[state.rotated_at] = time_from(state, data, state.rotated_at);

    // Absent metadata gets a new map; present metadata is shared, null included.
    py::object metadata = map_get(data, state.metadata, state.absent);
    fields[state.metadata] = metadata.is(state.absent) ? py::dict() : metadata;

    return py::reinterpret_borrow<py::object>(cls)(**fields);
}

}  // namespace ks::keys

