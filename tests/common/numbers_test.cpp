// The extent of numbers as the host's reader takes them, and the small
// integers summed on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/numbers.hpp"

namespace {

using ks::json::NumberSpan;
using ks::json::scan_number;

// One row of what scan_number should report for text scanned from offset 0.
struct Case {
    std::string text;
    bool valid;
    std::size_t end;  // where the number ends in `text`
    bool is_float;
    bool small;
    std::uint64_t sum;  // for small ones
};

// Rows on the edges. A leading zero ends the number, so "012" ends at 1. A point or exponent with
// no digits is left out, so "1." ends at 1 as an integer. 18 digits are still small but 19 are
// not. sum holds the magnitude, and the sign goes in negative.
const std::vector<Case> kCases = {
    {"0", true, 1, false, true, 0},
    {"-0", true, 2, false, true, 0},
    {"7,", true, 1, false, true, 7},
    {"-12]", true, 3, false, true, 12},
    {"012", true, 1, false, true, 0},  // the host stops after a leading zero
    {"999999999999999999", true, 18, false, true, 999999999999999999u},
    {"-999999999999999999", true, 19, false, true, 999999999999999999u},
    {"1000000000000000000", true, 19, false, false, 0},  // 19 digits: the host converts
    {"18446744073709551616", true, 20, false, false, 0},
    {"1.5", true, 3, true, false, 0},
    {"1.", true, 1, false, true, 1},  // a point without digits is not part of it
    {"1.e5", true, 1, false, true, 1},
    {"1e5", true, 3, true, false, 0},
    {"1E+05x", true, 5, true, false, 0},
    {"2e-", true, 1, false, true, 2},
    {"2e", true, 1, false, true, 2},
    {"-0.0e-0", true, 7, true, false, 0},
    {"3.25e10}", true, 7, true, false, 0},
    {"-", false, 0, false, false, 0},
    {"-x", false, 0, false, false, 0},
    {"-.5", false, 0, false, false, 0},
};

template <class Unit>
void check_cases() {
    // The text is widened unit by unit into the tested width. negative is taken from the leading
    // '-' rather than stored in the row. For invalid rows only valid is checked.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::vector<Unit> units(c.text.begin(), c.text.end());
        const NumberSpan span = scan_number(units.data(), units.size(), 0);
        ASSERT_EQ(span.valid, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(span.end, c.end);
        EXPECT_EQ(span.negative, c.text[0] == '-');
        EXPECT_EQ(span.is_float, c.is_float);
        EXPECT_EQ(span.small, c.small);
        if (c.small) {
            EXPECT_EQ(span.sum, c.sum);
        }
    }
}

TEST(ScanNumber, OneByteUnits) { check_cases<std::uint8_t>(); }
TEST(ScanNumber, FourByteUnits) { check_cases<std::uint32_t>(); }

TEST(ScanNumber, StartsWhereItIsToldAndStopsAtTheEndOfTheText) {
    const std::string text = "[1, -25.5e3";
    // Scans from offset 4, past "[1, ". The number runs to the end of the text, so it must stop at
    // size without a delimiter after it.
    const NumberSpan span = scan_number(text.data(), text.size(), 4);
    EXPECT_TRUE(span.valid && span.negative && span.is_float);
    EXPECT_EQ(span.end, text.size());
}

TEST(NumberText, ShortAndLongTextsAreTerminated) {
    // Sizes 0, 1, around 64 and far past it. Each NumberText must hold every 16-bit digit narrowed
    // to char, with c_str ending exactly at size.
    for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 400u}) {
        const std::vector<std::uint16_t> digits(size, '7');
        const ks::json::NumberText text(digits.data(), digits.size());
        EXPECT_EQ(text.size(), size);
        EXPECT_EQ(std::string(text.c_str()), std::string(size, '7'));
    }
}

}  // namespace
