// Header checks guard against a caller's text turning into extra header lines
// or requests; the time-out conversion must never turn a short limit into 0,
// which libcurl reads as "no limit".
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "request_fields.hpp"

using ks::client::check_header;
using ks::client::HeaderFault;

namespace {

struct HeaderCase {
    std::string name;
    std::string value;
    HeaderFault fault;
};

const HeaderCase kHeaderCases[] = {
    {"X-API-Key", "k-123", HeaderFault::None},
    {"X-Empty", "", HeaderFault::None},
    {"X-Spaced", "a b\tc", HeaderFault::None},
    {"X-API-Key", "k\r\nX-Admin: 1", HeaderFault::BadValue},
    {"X-API-Key", "k\n", HeaderFault::BadValue},
    {"X-API-Key", "k\r", HeaderFault::BadValue},
    {"X-API-Key", std::string("k\0x", 3), HeaderFault::BadValue},
    {"X-Evil\r\nHost", "v", HeaderFault::BadName},
    {std::string("X\0Y", 3), "v", HeaderFault::BadName},
    {"X-Colon:Extra", "v", HeaderFault::BadName},
    {"", "v", HeaderFault::BadName},
    {" X-Lead", "v", HeaderFault::BadName},
    {"\tX-Lead", "v", HeaderFault::BadName},
};

}  // namespace

TEST(CheckHeader, RefusesTextThatWouldBreakTheHeaderLine) {
    for (const auto& c : kHeaderCases) {
        SCOPED_TRACE(testing::PrintToString(c.name) + " = " + testing::PrintToString(c.value));
        EXPECT_EQ(check_header(c.name, c.value), c.fault);
    }
}

TEST(HeaderLine, KeepsAnEmptyValueAsAHeader) {
    EXPECT_EQ(ks::client::header_line("X-API-Key", "k-1"), "X-API-Key: k-1");
    // "Name:" would tell libcurl to drop the header instead of sending it empty.
    EXPECT_EQ(ks::client::header_line("X-Empty", ""), "X-Empty;");
}

TEST(TimeoutToMs, RoundsUpAndCaps) {
    const struct {
        double seconds;
        long ms;
    } cases[] = {
        {30, 30000}, {0.2, 200}, {0.0001, 1}, {1e-300, 1}, {1.0005, 1001}, {1e300, LONG_MAX}, {INFINITY, LONG_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ks::client::timeout_to_ms(c.seconds), c.ms);
    }
}
