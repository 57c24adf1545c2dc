#include "py_signing_key.hpp"

#include <array>
#include <cstddef>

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

constexpr std::size_t kFieldCount = 8;

// True when a call of `cls` with the fields by position binds them exactly
// as a call by keyword does: `cls` is SigningKey itself, still with its
// generated __init__ and object's __new__.
bool takes_fields_by_position(const State& state, py::handle cls) {
    return cls.is(state.signing_key) && py::object(cls.attr(state.init)).is(state.generated_init) &&
           py::object(cls.attr(state.new_)).is(state.object_new);
}

// `cls(kid=..., algorithm=..., ...)`, without a map of the arguments.
py::object construct(const State& state, py::handle cls, const std::array<py::object, kFieldCount>& fields) {
    // One free slot before the arguments lets the callee prepend self.
    std::array<PyObject*, kFieldCount + 1> slots{};
    for (std::size_t k = 0; k < kFieldCount; ++k) slots[k + 1] = fields[k].ptr();
    const bool by_position = takes_fields_by_position(state, cls);
    PyObject* record = PyObject_Vectorcall(cls.ptr(), slots.data() + 1,
                                           (by_position ? kFieldCount : 0) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                           by_position ? nullptr : state.field_names.ptr());
    if (record == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(record);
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

    // In the order of the fields, which is also the order of the checks.
    std::array<py::object, kFieldCount> fields;
    fields[0] = item(state.kid);
    fields[1] = enum_member(state.key_algorithm, state.algorithm_members, item(state.algorithm));
    fields[2] = item(state.public_key);
    py::object status = map_get(data, state.status, state.absent);
    fields[3] = status.is(state.absent) ? state.active : enum_member(state.key_status, state.status_members, status);
    py::object created = time_from(state, data, state.created_at);
    fields[4] = created.is_none() ? state.now() : created;
    fields[5] = time_from(state, data, state.expires_at);
    fields[6] = time_from(state, data, state.rotated_at);
    // Absent metadata gets a new map; present metadata is shared, null included.
    py::object metadata = map_get(data, state.metadata, state.absent);
    fields[7] = metadata.is(state.absent) ? py::dict() : metadata;

    return construct(state, cls, fields);
}

}  // namespace ks::keys

