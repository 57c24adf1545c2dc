// Timestamp text both ways; the bulk comparison with the host's isoformat()
// and fromisoformat() is test_json_text_host.py.
#include <gtest/gtest.h>

#include <string>

#include "json/timestamp_text.hpp"

namespace {

using ks::json::TimestampFields;

// write_timestamp fills out, sized for the longest text it writes, and returns the count of
// characters written, which bounds the string.
std::string text_of(const TimestampFields& f) {
    char out[ks::json::kMaxTimestampText];
    return std::string(out, ks::json::write_timestamp(f, out));
}

// One second in microseconds, the unit of offset_microseconds.
constexpr std::int64_t kSecond = 1'000'000;

const struct {
    TimestampFields fields;
    const char* text;
} kCases[] = {
    {{2024, 5, 17, 9, 3, 7, 0, false, 0}, "2024-05-17T09:03:07"},
    {{1, 1, 1, 0, 0, 0, 0, false, 0}, "0001-01-01T00:00:00"},
    {{2024, 2, 29, 23, 59, 59, 600, false, 0}, "2024-02-29T23:59:59.000600"},
    {{9999, 12, 31, 23, 59, 59, 999999, false, 0}, "9999-12-31T23:59:59.999999"},
    {{2024, 1, 1, 0, 0, 0, 0, true, 0}, "2024-01-01T00:00:00+00:00"},
    {{2024, 1, 1, 0, 0, 0, 5, true, 5 * 3600 * kSecond + 30 * 60 * kSecond}, "2024-01-01T00:00:00.000005+05:30"},
    {{2024, 1, 1, 0, 0, 0, 0, true, -8 * 3600 * kSecond}, "2024-01-01T00:00:00-08:00"},
    {{2024, 1, 1, 0, 0, 0, 0, true, 42 * kSecond}, "2024-01-01T00:00:00+00:00:42"},
    {{2024, 1, 1, 0, 0, 0, 0, true, -1}, "2024-01-01T00:00:00-00:00:00.000001"},
    {{2024, 1, 1, 0, 0, 0, 0, true, -(86400 * kSecond - 1)}, "2024-01-01T00:00:00-23:59:59.999999"},
    {{2024, 1, 1, 0, 0, 0, 1, true, 86400 * kSecond - 1}, "2024-01-01T00:00:00.000001+23:59:59.999999"},
};

TEST(TimestampText, WritesAndReadsBackEachForm) {
    for (const auto& c : kCases) {
        EXPECT_EQ(text_of(c.fields), c.text);
        const auto read = ks::json::read_timestamp(c.text);
        // Three cases carry such an offset, -1, -(86400 s - 1) and 86400 s - 1; the 42 s offset
        // has no fraction and must read back.
        if (c.fields.offset_microseconds % kSecond != 0) {
            // An offset with a fraction of a second is the host parser's to read.
            EXPECT_FALSE(read.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(*read, c.fields) << c.text;
    }
    // The last case is the longest text: 26 characters for the time with its fraction plus 16 for
    // +23:59:59.999999, 42 in all.
    EXPECT_EQ(std::string(kCases[std::size(kCases) - 1].text).size(), ks::json::kMaxTimestampText);
}

TEST(TimestampText, OtherTextsAreNotItsOwn) {
    // Besides impossible values, texts unlike the writer's forms are refused: a Z suffix, an
    // all-zero fraction, a zero offset written as -00:00 or +00:00:00, and offsets without a
    // colon.
    for (const char* text : {"", "2024-05-17", "2024-05-17T09:03", "2024-05-17 09:03:07", "2024-05-17T09:03:07Z",
                             "2024-05-17T09:03:07.000000", "2024-05-17T09:03:07.12345", "2024-05-17T09:03:07+05",
                             "2024-05-17T09:03:07+00:00:00", "2024-05-17T09:03:07-00:00", "2024-05-17T09:03:07+0530",
                             "2024-02-30T00:00:00", "2023-02-29T00:00:00", "2100-02-29T00:00:00",
                             "2024-00-10T00:00:00", "0000-01-01T00:00:00", "2024-05-17T24:00:00",
                             "2024-05-17T09:03:07+24:00", "2024-05-17T09:03:07+05:60", "2024-05-17T09:03:07 ",
                             "2024-5-17T09:03:07", "2024-05-17T09:03:0a"}) {
        EXPECT_FALSE(ks::json::read_timestamp(text).has_value()) << text;
    }
    // 2000 is divisible by 400 and so a leap year, unlike 2100 and 2023 in the list above.
    EXPECT_TRUE(ks::json::read_timestamp("2000-02-29T00:00:00").has_value());
}

}  // namespace
