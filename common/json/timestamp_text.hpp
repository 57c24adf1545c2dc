// Timestamp text as the host's datetime.isoformat() writes it:
//   YYYY-MM-DDTHH:MM:SS[.ffffff][(+|-)HH:MM[:SS[.ffffff]]]
// the fraction only when the microseconds are not zero, the offset only for
// a timestamp with a zone, its seconds only when they or its microseconds are
// not zero. The reader takes these texts back, but for an offset with a
// fraction of a second, which it leaves to the host parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ks::json {

struct TimestampFields {
    int year = 1;  // 1..9999
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    bool has_offset = false;
    // The offset from UTC, under one day either way, in microseconds.
    std::int64_t offset_microseconds = 0;

    friend bool operator==(const TimestampFields&, const TimestampFields&) = default;
};

// Longest text write_timestamp makes.
inline constexpr std::size_t kMaxTimestampText = 42;

// Writes the text of fields in their ranges at `out` (room for
// kMaxTimestampText bytes) and returns its length.
std::size_t write_timestamp(const TimestampFields& fields, char* out);

// The fields of a text that write_timestamp makes for a real date and time
// and an offset of whole seconds; nullopt for any other text, which is the
// host parser's to read or refuse.
std::optional<TimestampFields> read_timestamp(std::string_view text);

}  // namespace ks::json
