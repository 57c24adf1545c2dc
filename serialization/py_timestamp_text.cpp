#include "py_timestamp_text.hpp"

#include <datetime.h>

#include <array>
#include <cstdio>

namespace ks::ser {
namespace {

// Offsets of the fixed-offset zones met so far. A zone is immutable, and the
// entry holds a reference, so the pointer cannot be reused for another zone.
struct ZoneText {
    PyObject* zone = nullptr;
    char text[24] = {};
};
std::array<ZoneText, 16> g_zones;

void put2(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void put6(std::string& out, int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", v);
    out.append(buf, 6);
}

// "+HH:MM", then ":SS" and ".ffffff" only when present, as the host writes it.
bool zone_text(PyObject* zone, PyObject* timestamp, std::string& out) {
    for (const ZoneText& entry : g_zones) {
        if (entry.zone == zone) {
            out += entry.text;
            return true;
        }
    }
    PyObject* offset = PyObject_CallMethod(zone, "utcoffset", "O", timestamp);
    if (!offset) throw_pending();
    py::object owned = py::reinterpret_steal<py::object>(offset);
    if (!PyDelta_Check(offset)) return false;
    int days = PyDateTime_DELTA_GET_DAYS(offset);
    int seconds = PyDateTime_DELTA_GET_SECONDS(offset);
    int micros = PyDateTime_DELTA_GET_MICROSECONDS(offset);
    char sign = '+';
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
    if (micros || seconds % 60) {
        text.push_back(':');
        put2(text, seconds % 60);
        if (micros) {
            text.push_back('.');
            put6(text, micros);
        }
    }
    out += text;
    for (ZoneText& entry : g_zones) {
        if (!entry.zone) {
            Py_INCREF(zone);
            entry.zone = zone;
            std::snprintf(entry.text, sizeof entry.text, "%s", text.c_str());
            break;
        }
    }
    return true;
}

}  // namespace

void init_timestamp_text() {
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) throw_pending();
}

bool append_isoformat(std::string& out, PyObject* obj) {
    if (Py_TYPE(obj) != PyDateTimeAPI->DateTimeType) return false;
    PyObject* zone = PyDateTime_DATE_GET_TZINFO(obj);
    if (zone != Py_None && Py_TYPE(zone) != Py_TYPE(PyDateTimeAPI->TimeZone_UTC)) return false;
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
    if (const int micros = PyDateTime_DATE_GET_MICROSECOND(obj)) {
        out.push_back('.');
        put6(out, micros);
    }
    if (zone != Py_None && !zone_text(zone, obj, out)) {
        out.resize(mark);
        return false;
    }
    return true;
}

}  // namespace ks::ser
