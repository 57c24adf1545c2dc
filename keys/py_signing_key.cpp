#include "py_signing_key.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "json/py_timestamp_fields.hpp"
#include "py_c_api.hpp"
#include "py_values.hpp"

namespace ks::keys {

using ks::py::steal_or_throw;

namespace {

py::object iso_or_null(const State& state, py::handle time) {
    return truthy(time) ? time.attr(state.s_isoformat)() : py::none();
}

// A timestamp read from a key record's value, or None when it is false.
py::object time_from(const State& state, py::handle text) {
    if (!truthy(text)) return py::none();
    return ks::json::timestamp_from_text(state.timestamps, text.ptr());
}

constexpr std::size_t kFieldCount = 8;
// The fields in declaration order, which is also the order of a key record.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "kid", "algorithm", "public_key", "status", "created_at", "expires_at", "rotated_at", "metadata"};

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

py::handle field_name(const State& state, std::size_t field) {
    return PyTuple_GET_ITEM(state.field_names.ptr(), static_cast<Py_ssize_t>(field));
}

// The fields of a key record in a map: `data[key]`, `data.get(key, ...)`.
class MapFields {
public:
    MapFields(const State& state, py::handle data) : state_(state), data_(data) {}
    py::object required(std::size_t field) const {
        return py::reinterpret_borrow<py::object>(data_)[field_name(state_, field)];
    }
    py::object optional(std::size_t field, py::handle fallback) const {
        return map_get(data_, field_name(state_, field), fallback);
    }

private:
    const State& state_;
    py::handle data_;
};

// The fields of a key record among the members of a JSON object, as a dict
// of them would give them: a repeated key gives its last value.
class MemberFields {
public:
    MemberFields(const State& state, PyObject* const* items, std::size_t count) : state_(state) {
        for (std::size_t k = 0; k < 2 * count; k += 2) {
            const std::size_t field = field_of(items[k]);
            if (field < kFieldCount) values_[field] = items[k + 1];
        }
    }
    py::object required(std::size_t field) const {
        if (values_[field] == nullptr) {
            PyErr_SetObject(PyExc_KeyError, field_name(state_, field).ptr());
            throw py::error_already_set();
        }
        return py::reinterpret_borrow<py::object>(values_[field]);
    }
    py::object optional(std::size_t field, py::handle fallback) const {
        return py::reinterpret_borrow<py::object>(values_[field] != nullptr ? values_[field] : fallback.ptr());
    }

private:
    // The field that a member's key names, or kFieldCount. Field names are
    // ASCII, and a str holding only ASCII is always stored one byte a
    // character, so equal text is equal bytes.
    static std::size_t field_of(PyObject* key) {
        if (!PyUnicode_Check(key) || !PyUnicode_IS_ASCII(key)) return kFieldCount;
        const std::string_view text(static_cast<const char*>(PyUnicode_DATA(key)),
                                    static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)));
        for (std::size_t field = 0; field < kFieldCount; ++field) {
            if (text == kFieldNames[field]) return field;
        }
        return kFieldCount;
    }

    const State& state_;
    std::array<PyObject*, kFieldCount> values_{};  // borrowed from the members
};

// A record of `cls` from the fields of a key record, read and checked in the
// order of the fields.
template <class Fields>
py::object record_from(const State& state, py::handle cls, const Fields& data) {
    std::array<py::object, kFieldCount> fields;
    fields[0] = data.required(0);
    fields[1] = enum_member(state.key_algorithm, state.algorithm_members, data.required(1));
    fields[2] = data.required(2);
    py::object status = data.optional(3, state.absent);
    fields[3] = status.is(state.absent) ? state.active : enum_member(state.key_status, state.status_members, status);
    py::object created = time_from(state, data.optional(4, py::none()));
    fields[4] = created.is_none() ? state.now() : created;
    fields[5] = time_from(state, data.optional(5, py::none()));
    fields[6] = time_from(state, data.optional(6, py::none()));
    // Absent metadata gets a new map; present metadata is shared, null included.
    py::object metadata = data.optional(7, state.absent);
    fields[7] = metadata.is(state.absent) ? py::dict() : metadata;

    return construct(state, cls, fields);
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
    return record_from(state, cls, MapFields{state, data});
}

bool builds_records_natively(const State& state, py::handle cls) {
    if (!runs_generated_init(state, cls) || !py::object(cls.attr(state.s_post_init)).is(state.native_post_init)) {
        return false;
    }
    // Setting the fields must not reach a __setattr__ or a descriptor of
    // the class's own (looked up without running one).
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (type->tp_setattro != PyObject_GenericSetAttr) return false;
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        PyObject* found = _PyType_Lookup(type, field_name(state, field).ptr());
        if (found != nullptr && Py_TYPE(found)->tp_descr_set != nullptr) return false;
    }
    return true;
}

py::object record_from_members(const State& state, py::handle cls, PyObject* const* items, std::size_t count) {
    return record_from(state, cls, MemberFields(state, items, count));
}

}  // namespace ks::keys
