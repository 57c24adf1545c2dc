/*
 * Converts host datetimes to the fields of their text and back, natively only for exact
 * datetime.datetime values that are naive or carry an exact datetime.timezone, and hands every
 * other value to the host. Both directions use TimestampHost's two dicts as small caches:
 * zone_offsets maps a zone object to its offset in microseconds, and offset_zones maps an offset
 * back to a zone object. Each dict stops growing once it holds kCachedZones entries. The datetime
 * C API is imported on first use by datetime_api(), and bind() calls it at load so that later
 * conversions find it ready.
 */
#include "json/py_timestamp_fields.hpp"

#include <datetime.h>

#include <cstdint>
#include <string_view>

#include "py_c_api.hpp"

namespace ks::json {
namespace {

namespace py = pybind11;

using ks::py::steal_or_throw;

// Few programs use more zones than this; the rest are worked out each time.
constexpr Py_ssize_t kCachedZones = 16;
// A timedelta's parts combine as ((days * 86400) + seconds) * 1e6 + microseconds; for example, a
// -05:00 zone reports days -1 and seconds 68400, which gives -18,000,000,000.
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// The datetime module's C API, looked up once.
const PyDateTime_CAPI& datetime_api() {
    // If PyDateTime_IMPORT leaves the pointer null, the import failed with a host error set, and
    // that error is rethrown.
    if (PyDateTimeAPI == nullptr) {
        PyDateTime_IMPORT;
        if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    }
    return *PyDateTimeAPI;
}

// The UTC offset of a datetime.timezone, in microseconds.
std::int64_t zone_offset(const TimestampHost& host, PyObject* zone, PyObject* timestamp) {
    // The UTC singleton is matched by identity, so it never reaches the dict or a utcoffset()
    // call.
    if (zone == datetime_api().TimeZone_UTC) return 0;
    // A null result has two meanings: with an error set the lookup itself failed; without one the
    // zone is not cached yet.
    if (PyObject* known = PyDict_GetItemWithError(host.zone_offsets.ptr(), zone)) return PyLong_AsLongLong(known);
    if (PyErr_Occurred()) throw py::error_already_set();
    const py::object delta = steal_or_throw(PyObject_CallMethod(zone, "utcoffset", "O", timestamp));
    const std::int64_t offset =
        (PyDateTime_DELTA_GET_DAYS(delta.ptr()) * kSecondsPerDay + PyDateTime_DELTA_GET_SECONDS(delta.ptr())) *
            kMicrosPerSecond +
        PyDateTime_DELTA_GET_MICROSECONDS(delta.ptr());
    // Once 16 zones are cached, further zones still get their offset, but it is computed on every
    // call.
    if (PyDict_GET_SIZE(host.zone_offsets.ptr()) < kCachedZones) {
        const py::object cached = steal_or_throw(PyLong_FromLongLong(offset));
        if (PyDict_SetItem(host.zone_offsets.ptr(), zone, cached.ptr()) < 0) throw py::error_already_set();
    }
    return offset;
}

py::object zone_of(const TimestampHost& host, std::int64_t offset) {
    const PyDateTime_CAPI& api = datetime_api();
    // An offset of zero always reads back as the timezone.utc singleton, never as a new zone.
    if (offset == 0) return py::reinterpret_borrow<py::object>(api.TimeZone_UTC);
    const py::object key = steal_or_throw(PyLong_FromLongLong(offset));
    if (PyObject* known = PyDict_GetItemWithError(host.offset_zones.ptr(), key.ptr())) {
        return py::reinterpret_borrow<py::object>(known);
    }
    // On a miss a zone is built. C++ division truncates toward zero, so -1,500,000 µs passes -1
    // second and -500,000 microseconds, which timedelta normalises to -1 day, 86,398 seconds and
    // 500,000 microseconds.
    if (PyErr_Occurred()) throw py::error_already_set();
    // Normalised by timedelta itself: a negative offset becomes -1 day and the rest.
    const py::object delta = steal_or_throw(api.Delta_FromDelta(0, static_cast<int>(offset / kMicrosPerSecond),
                                                                static_cast<int>(offset % kMicrosPerSecond), 1,
                                                                api.DeltaType));
    py::object zone = steal_or_throw(api.TimeZone_FromTimeZone(delta.ptr(), nullptr));
    // The new zone is returned whether or not the dict still had room to keep it.
    if (PyDict_GET_SIZE(host.offset_zones.ptr()) < kCachedZones &&
        PyDict_SetItem(host.offset_zones.ptr(), key.ptr(), zone.ptr()) < 0) {
        throw py::error_already_set();
    }
    return zone;
}

}  // namespace

void TimestampHost::bind() {
    const py::module_ datetime_module = py::module_::import("datetime");
    datetime_type = datetime_module.attr("datetime");
    timezone_type = datetime_module.attr("timezone");
    fromisoformat = datetime_type.attr("fromisoformat");
    datetime_api();
}

std::optional<TimestampFields> timestamp_fields(const TimestampHost& host, PyObject* obj) {
    // Exact type identity shuts out subclasses, whose isoformat() may differ from the fields read
    // here.
    if (Py_TYPE(obj) != reinterpret_cast<PyTypeObject*>(host.datetime_type.ptr())) return std::nullopt;
    PyObject* zone = PyDateTime_DATE_GET_TZINFO(obj);
    // A tzinfo of any class other than exact datetime.timezone is left to the host, because its
    // offset or name may not be fixed.
    if (zone != Py_None && Py_TYPE(zone) != reinterpret_cast<PyTypeObject*>(host.timezone_type.ptr())) {
        return std::nullopt;
    }
    TimestampFields fields;
    fields.year = PyDateTime_GET_YEAR(obj);
    fields.month = PyDateTime_GET_MONTH(obj);
    fields.day = PyDateTime_GET_DAY(obj);
    fields.hour = PyDateTime_DATE_GET_HOUR(obj);
    fields.minute = PyDateTime_DATE_GET_MINUTE(obj);
    fields.second = PyDateTime_DATE_GET_SECOND(obj);
    fields.microsecond = PyDateTime_DATE_GET_MICROSECOND(obj);
    // A naive value keeps TimestampFields' default offset fields.
    if (zone != Py_None) {
        fields.has_offset = true;
        fields.offset_microseconds = zone_offset(host, zone, obj);
    }
    return fields;
}

py::object timestamp_from_text(const TimestampHost& host, PyObject* text) {
    // Only ASCII strs are parsed natively. A non-str, a non-ASCII str, or text that read_timestamp
    // rejects goes to the host's fromisoformat, which gives its own result or error.
    if (PyUnicode_Check(text) && PyUnicode_IS_ASCII(text)) {
        const std::string_view chars(static_cast<const char*>(PyUnicode_DATA(text)),
                                     static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
        if (const auto f = read_timestamp(chars)) {
            const PyDateTime_CAPI& api = datetime_api();
            const py::object zone = f->has_offset ? zone_of(host, f->offset_microseconds) : py::none();
            return steal_or_throw(api.DateTime_FromDateAndTime(f->year, f->month, f->day, f->hour, f->minute,
                                                               f->second, f->microsecond, zone.ptr(),
                                                               api.DateTimeType));
        }
    }
    // The host call returns either a new reference or null with its error set, and steal_or_throw
    // turns that into an object or an exception.
    return steal_or_throw(PyObject_CallOneArg(host.fromisoformat.ptr(), text));
}

}  // namespace ks::json
