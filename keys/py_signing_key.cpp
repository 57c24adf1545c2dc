#include "py_signing_key.hpp"

#include <array>
#include <cstddef>

#include "json/py_timestamp_fields.hpp"
#include "py_c_api.hpp"
#include "py_values.hpp"

namespace ks::keys {

using ks::py::steal_or_throw;

namespace {

py::object iso_or_null(const State& state, py::handle time) {
    return truthy(time) ? time.attr(state.s_isoformat)() : py::none();
}

// A timestamp read from a key record, or None when the value is absent or
// false.
py::object time_from(const State& state, py::handle data, py::handle key) {
    py::object text = map_get(data, key, py::none());
    if (!truthy(text)) return py::none();
    return ks::json::timestamp_from_text(state.timestamps, text.ptr());
}

constexpr std::size_t kFieldCount = 8;

// True when a call of `cls` would run object.__new__ and then SigningKey's
// generated __init__: SigningKey itself, or a subclass that keeps both.
bool runs_generated_init(const State& state, py::handle cls) {
    return Py_IS_TYPE(cls.ptr(), &PyType_Type) &&
           reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_new == PyBaseObject_Type.tp_new &&
           py::object(cls.attr(state.s_init)).is(state.generated_init);
}

// What `cls(kid=..., algorithm=..., ...)` gives. Given every field, the
// generated __init__ only sets them in order and then calls __post_init__:
// that is done here directly, without the host's call machinery. Any other
// class gets the keyword call, without a map of the arguments.
py::object construct(const State& state, py::handle cls, const std::array<py::object, kFieldCount>& fields) {
    if (runs_generated_init(state, cls)) {
        const py::tuple no_args;
        py::object record = steal_or_throw(
            PyBaseObject_Type.tp_new(reinterpret_cast<PyTypeObject*>(cls.ptr()), no_args.ptr(), nullptr));
        for (std::size_t k = 0; k < kFieldCount; ++k) {
            PyObject* name = PyTuple_GET_ITEM(state.field_names.ptr(), static_cast<Py_ssize_t>(k));
            if (PyObject_SetAttr(record.ptr(), name, fields[k].ptr()) < 0) throw py::error_already_set();
        }
        record.attr(state.s_post_init)();
        return record;
    }
    // One free slot before the arguments lets the callee prepend self.
    std::array<PyObject*, kFieldCount + 1> slots{};
    for (std::size_t k = 0; k < kFieldCount; ++k) slots[k + 1] = fields[k].ptr();
    return steal_or_throw(
        PyObject_Vectorcall(cls.ptr(), slots.data() + 1, PY_VECTORCALL_ARGUMENTS_OFFSET, state.field_names.ptr()));
}

}  // namespace

void signing_key_post_init(const State& state, py::handle self) {
    if (!self.attr(state.s_expires_at).is_none()) return;
    py::object created = self.attr(state.s_created_at);
    self.attr(state.s_expires_at) = steal_or_throw(PyNumber_Add(created.ptr(), state.lifetime.ptr()));
}

bool signing_key_is_valid_for_signing(const State& state, py::handle self) {
    if (compare(self.attr(state.s_status), state.active, Py_NE)) return false;
    py::object expires = self.attr(state.s_expires_at);
    return !(truthy(expires) && compare(state.now(), expires, Py_GT));
}

bool signing_key_is_valid_for_verification(const State& state, py::handle self) {
    py::object status = self.attr(state.s_status);
    return !compare(status, state.compromised, Py_EQ) && !compare(status, state.expired, Py_EQ);
}

py::dict signing_key_to_dict(const State& state, py::handle self) {
    py::dict record;
    record[state.s_kid] = self.attr(state.s_kid);
    record[state.s_algorithm] = member_value(self.attr(state.s_algorithm), state.key_algorithm);
    record[state.s_public_key] = self.attr(state.s_public_key);
    record[state.s_status] = member_value(self.attr(state.s_status), state.key_status);
    record[state.s_created_at] = self.attr(state.s_created_at).attr(state.s_isoformat)();
    record[state.s_expires_at] = iso_or_null(state, self.attr(state.s_expires_at));
    record[state.s_rotated_at] = iso_or_null(state, self.attr(state.s_rotated_at));
    record[state.s_metadata] = self.attr(state.s_metadata);
    return record;
}

py::object signing_key_from_dict(const State& state, py::handle cls, py::handle data) {
    auto item = [&](const py::str& key) -> py::object { return py::reinterpret_borrow<py::object>(data)[key]; };

    // In the order of the fields, which is also the order of the checks.
    std::array<py::object, kFieldCount> fields;
    fields[0] = item(state.s_kid);
    fields[1] = enum_member(state.key_algorithm, state.algorithm_members, item(state.s_algorithm));
    fields[2] = item(state.s_public_key);
    py::object status = map_get(data, state.s_status, state.absent);
    fields[3] = status.is(state.absent) ? state.active : enum_member(state.key_status, state.status_members, status);
    py::object created = time_from(state, data, state.s_created_at);
    fields[4] = created.is_none() ? state.now() : created;
    fields[5] = time_from(state, data, state.s_expires_at);
    fields[6] = time_from(state, data, state.s_rotated_at);
    // Absent metadata gets a new map; present metadata is shared, null included.
    py::object metadata = map_get(data, state.s_metadata, state.absent);
    fields[7] = metadata.is(state.absent) ? py::dict() : metadata;

    return construct(state, cls, fields);
}

}  // namespace ks::keys

