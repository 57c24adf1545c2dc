/*
 * Appends the ISO 8601 text of a host datetime to a string without calling its isoformat(), for
 * exact datetime values that are naive or carry an exact timezone. append_isoformat writes the
 * date, time and any microseconds itself and asks zone_text for the offset. zone_text reuses a
 * cached text per zone object, or builds one from the zone's utcoffset(). When the zone yields no
 * timedelta, everything appended is cut off again, so the caller can fall back to the host.
 */
#include "py_timestamp_text.hpp"

#include <datetime.h>

#include <cstdio>

#include "py_c_api.hpp"

namespace ks::serialization {
namespace {

// Few programs use more zones than this; the rest are worked out each time.
constexpr Py_ssize_t kCachedZones = 16;

// Two decimal digits, correct only for 0 to 99: 7 gives "07".
void put2(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// Six zero-padded digits, so 5000 gives "005000"; the buffer fits any int, but only values below
// 1000000 keep all their digits in the six taken.
void put6(std::string& out, int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", v);
    out.append(buf, 6);
}

void append_text(std::string& out, PyObject* text) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (!utf8) throw py::error_already_set();
    out.append(utf8, static_cast<std::size_t>(size));
}

// "+HH:MM", then ":SS" and ".ffffff" only when present, as the host writes it.
bool zone_text(State& state, PyObject* zone, PyObject* timestamp, std::string& out) {
    // A borrowed reference, or null either for a miss or for an error in hashing the zone, which
    // the next check tells apart.
    PyObject* known = PyDict_GetItemWithError(state.zone_texts.ptr(), zone);
    if (known) {
        append_text(out, known);
        return true;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object offset = steal_or_throw(PyObject_CallMethodOneArg(zone, state.s_utcoffset.ptr(), timestamp));
    // utcoffset() may answer None or another type; returning false leaves the whole timestamp to
    // the host.
    if (!PyObject_TypeCheck(offset.ptr(), reinterpret_cast<PyTypeObject*>(state.timedelta_type.ptr()))) return false;
    int days = PyDateTime_DELTA_GET_DAYS(offset.ptr());
    int seconds = PyDateTime_DELTA_GET_SECONDS(offset.ptr());
    int micros = PyDateTime_DELTA_GET_MICROSECONDS(offset.ptr());
    char sign = '+';
    // A timedelta keeps only days negative, so -05:30 arrives as days -1, seconds 66600: total is
    // 19800000000, seconds 19800, giving "-05:30".
    if (days < 0) {
        sign = '-';
        // Negate: -(days*86400 + seconds + micros/1e6), days being -1 here.
        long long total = -((static_cast<long long>(days) * 86400 + seconds) * 1000000 + micros);
        micros = static_cast<int>(total % 1000000);
        seconds = static_cast<int>(total / 1000000);
    }
    std::string text(1, sign);
    put2(text, seconds / 3600);
    text.push_back(':');
    put2(text, seconds / 60 % 60);
    // Seconds, and then microseconds, appear only when the offset has them, so whole-minute zones
    // stay "+HH:MM".
    if (micros || seconds % 60) {
        text.push_back(':');
        put2(text, seconds % 60);
        if (micros) {
            text.push_back('.');
            put6(text, micros);
        }
    }
    out += text;
    // The cache stops growing at kCachedZones entries; later zones still get their text, just not
    // stored.
    if (PyDict_GET_SIZE(state.zone_texts.ptr()) < kCachedZones) {
        py::object cached =
            steal_or_throw(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        if (PyDict_SetItem(state.zone_texts.ptr(), zone, cached.ptr()) < 0) throw py::error_already_set();
    }
    return true;
}

}  // namespace

bool append_isoformat(State& state, std::string& out, PyObject* obj) {
    // An exact type match, so subclasses, which may override isoformat(), go to the host.
    if (Py_TYPE(obj) != reinterpret_cast<PyTypeObject*>(state.datetime_type.ptr())) return false;
    PyObject* zone = PyDateTime_DATE_GET_TZINFO(obj);
    if (zone != Py_None && Py_TYPE(zone) != reinterpret_cast<PyTypeObject*>(state.timezone_type.ptr())) return false;
    // The length to cut back to if the zone text cannot be made.
    const std::size_t mark = out.size();
    char date[16];
    const int year = PyDateTime_GET_YEAR(obj);
    std::snprintf(date, sizeof date, "%04d-", year);
    out += date;
    put2(out, PyDateTime_GET_MONTH(obj));
    out.push_back('-');
    put2(out, PyDateTime_GET_DAY(obj));
    out.push_back('T');
    put2(out, PyDateTime_DATE_GET_HOUR(obj));
    out.push_back(':');
    put2(out, PyDateTime_DATE_GET_MINUTE(obj));
    out.push_back(':');
    put2(out, PyDateTime_DATE_GET_SECOND(obj));
    // Microseconds are written only when nonzero, as isoformat() does by default.
    if (const int micros = PyDateTime_DATE_GET_MICROSECOND(obj)) {
        out.push_back('.');
        put6(out, micros);
    }
    if (zone != Py_None && !zone_text(state, zone, obj, out)) {
        out.resize(mark);
        return false;
    }
    return true;
}

}  // namespace ks::serialization
