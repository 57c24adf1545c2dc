// Host timestamps to and from the fields of their text, natively for the
// kinds whose text the host's isoformat() and fromisoformat() fix: exact
// datetime.datetime values that are naive or carry a datetime.timezone.
// Anything else (subclasses, other tzinfo classes, which may override either)
// is left to the host.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <tuple>

#include "json/timestamp_text.hpp"

namespace ks::json {

// The host objects the conversions use, with their zone caches: kept in a
// module's State, whose refs() lists refs() of this too.
struct TimestampHost {
    pybind11::object datetime_type;  // datetime.datetime
    pybind11::object timezone_type;  // datetime.timezone
    pybind11::object fromisoformat;  // datetime.datetime.fromisoformat
    // The offsets of the first few fixed-offset zones written, in
    // microseconds: zones are immutable, and equal zones have the same offset.
    pybind11::dict zone_offsets;
    // The zones of the first few offsets read, the other way round.
    pybind11::dict offset_zones;

    // Binds the datetime module's objects; at load.
    void bind();
    auto refs() { return std::tie(datetime_type, timezone_type, fromisoformat, zone_offsets, offset_zones); }
};

// The fields of obj.isoformat(), or nullopt when `obj` is not of those kinds.
// Both directions fill the zone caches, host dicts that a const
// TimestampHost fills as it uses any host object.
std::optional<TimestampFields> timestamp_fields(const TimestampHost& host, PyObject* obj);

// datetime.fromisoformat(text): natively for the texts write_timestamp makes,
// by the host for any other value, with its results and errors.
pybind11::object timestamp_from_text(const TimestampHost& host, PyObject* text);

}  // namespace ks::json
