// Float text: the host's repr() layout, its JSON words, and JSON number
// reading. The bulk comparison with the host itself is test_json_text_host.py.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/float_text.hpp"

namespace {

using ks::json::kMaxDoubleText;

// Writes into an unzeroed stack buffer of kMaxDoubleText bytes and keeps only the first bytes, as
// many as write_double returns.
std::string text_of(double value) {
    char out[kMaxDoubleText];
    return std::string(out, ks::json::write_double(value, out));
}

// Values on each side of the switch to exponent form. 0.0001 stays fixed but 0.00001 becomes
// 1e-05, and 1e15 stays fixed while 1e16 becomes 1e+16. Integral values keep a trailing .0.
// 9007199254740993.0 shows the double it rounds to, 9007199254740992.
TEST(WriteDouble, LayoutAtEachSideOfTheExponentLimits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1e-05"},
        {-0.000099999, "-9.9999e-05"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.8, "1234567890123456.8"},
        {1e16, "1e+16"},
        {-1.5e16, "-1.5e+16"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {9007199254740993.0, "9007199254740992.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.text;
}

// NaN of either sign writes as plain NaN, while the infinities keep their sign. nonfinite_text
// gives an empty text for a finite value.
TEST(WriteDouble, JsonWordsForTheNonFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(text_of(nan), "NaN");
    EXPECT_EQ(text_of(-nan), "NaN");
    EXPECT_EQ(text_of(inf), "Infinity");
    EXPECT_EQ(text_of(-inf), "-Infinity");
    EXPECT_EQ(ks::json::nonfinite_text(-inf), "-Infinity");
    EXPECT_EQ(ks::json::nonfinite_text(1.0), "");
}

// The end pointer is one past the last byte, so the whole string must be one number; text after it
// is refused.
bool read(const std::string& text, double& value) {
    return ks::json::read_double(text.data(), text.data() + text.size(), value);
}

// Each value starts at 42, so a read that left it untouched would show. The sign bit is checked
// apart because EXPECT_EQ counts -0.0 equal to 0.0. Overflow gives an infinity and underflow a
// zero, each with the input's sign.
TEST(ReadDouble, NumbersOfEveryShape) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"0", 0.0},           {"-0", -0.0},         {"-0.0", -0.0},
        {"12", 12.0},         {"0.5", 0.5},         {"1e2", 100.0},
        {"1E+2", 100.0},      {"25e-1", 2.5},       {"-1.5e300", -1.5e300},
        {"5e-324", 5e-324},   {"0.1", 0.1},         {"9007199254740993", 9007199254740992.0},
        {"1e400", inf},       {"-1e400", -inf},     {"1e-400", 0.0},
        {"-1e-400", -0.0},    {"0e999999999999999999", 0.0},
        {"2.4703282292062328e-324", 5e-324},  // just above half the least subnormal
        {"2.4703282292062327e-324", 0.0},
    };
    for (const auto& c : cases) {
        double value = 42;
        ASSERT_TRUE(read(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    }
}

// Every digit counts, however far past a double's precision. 0.<100000 zeros>1 times 10^100001 is
// exactly 1.0, and 400 nines overflow to infinity.
TEST(ReadDouble, LongTextsReadInFull) {
    double value = 0;
    ASSERT_TRUE(read("0." + std::string(100000, '0') + "1e100001", value));
    EXPECT_EQ(value, 1.0);
    ASSERT_TRUE(read("1" + std::string(100000, '0') + "e-100000", value));
    EXPECT_EQ(value, 1.0);
    ASSERT_TRUE(read(std::string(400, '9'), value));
    EXPECT_EQ(value, std::numeric_limits<double>::infinity());
}

// Leading zeros, signs other than '-', spaces, bare points, empty exponents and the non-finite
// words are all refused. The value keeps its 42, so a failed read never leaves a partial result.
TEST(ReadDouble, RefusesAnythingButOneJsonNumberAndLeavesTheValue) {
    for (const char* text : {"", "-", "+1", " 1", "1 ", "01", "-01", "00", "1.", ".5", "-.5", "1.e5", "1e", "1e+",
                             "e5", "1_0", "0x10", "inf", "nan", "NaN", "Infinity", "--1", "1.5.5", "1e5.5", "1e5e5"}) {
        double value = 42;
        EXPECT_FALSE(read(text, value)) << '"' << text << '"';
        EXPECT_EQ(value, 42) << text;
    }
}

}  // namespace
