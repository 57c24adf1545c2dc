// The string scanner against a plain loop, for every unit width, with the
// stop and the first wide unit at every position of runs that cross the
// 16- and 64-byte steps of the vector code (and the 8-byte steps of the
// portable one).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "json/scan.hpp"

namespace {

using ks::json::plain_run;

constexpr std::size_t kMaxLength = 80;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <class Unit>
struct Expected {
    std::size_t end;
    bool wide;
};

template <class Unit>
Expected<Unit> reference(const std::vector<Unit>& s, std::size_t from) {
    bool wide = false;
    for (std::size_t i = from; i < s.size(); ++i) {
        const std::uint32_t c = s[i];
        if (c == '"' || c == '\\' || c < 0x20) return {i, wide};
        if (c >= 0x80) wide = true;
    }
    return {s.size(), wide};
}

// Plain units, some of whose bytes look like stops in a wider unit.
template <class Unit>
std::vector<std::uint32_t> fillers() {
    std::vector<std::uint32_t> units = {'a', ' ', 0x7f, '/'};
    if constexpr (sizeof(Unit) >= 2) units.insert(units.end(), {0x2200, 0x5c22, 0x0122, 0x1f00});
    if constexpr (sizeof(Unit) == 4) units.insert(units.end(), {0x22000000u, 0x10005cu});
    return units;
}

template <class Unit>
std::vector<std::uint32_t> wide_units() {
    std::vector<std::uint32_t> units = {0x80, 0x9f, 0xff};
    if constexpr (sizeof(Unit) >= 2) units.insert(units.end(), {0x100, 0xd800, 0xffff});
    if constexpr (sizeof(Unit) == 4) units.push_back(0x10ffff);
    return units;
}

template <class Unit>
void check_every_placement() {
    const std::vector<std::uint32_t> stops = {'"', '\\', 0x00, 0x1f, '\n'};
    const std::vector<std::uint32_t> plain = fillers<Unit>();
    const std::vector<std::uint32_t> wide = wide_units<Unit>();
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
        for (std::size_t stop_at = 0; stop_at <= length; ++stop_at) {
            for (std::size_t wide_at : {kNone, std::size_t{0}, stop_at / 2, stop_at - 1, stop_at, stop_at + 1,
                                        length - 1}) {
                // Exactly `length` units on the heap: a read past them shows.
                std::vector<Unit> s(length);
                for (std::size_t k = 0; k < length; ++k) s[k] = static_cast<Unit>(plain[(k * 5 + length) % plain.size()]);
                if (wide_at < length) s[wide_at] = static_cast<Unit>(wide[(length + stop_at) % wide.size()]);
                if (stop_at < length) s[stop_at] = static_cast<Unit>(stops[(length * 3 + stop_at) % stops.size()]);
                for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                    if (from > length) continue;
                    const Expected<Unit> expected = reference(s, from);
                    bool tracked = false;
                    const std::size_t end = plain_run<true>(s.data(), s.size(), from, tracked);
                    bool untracked = true;  // left as it was
                    const std::size_t end_untracked = plain_run<false>(s.data(), s.size(), from, untracked);
                    ASSERT_EQ(end, expected.end) << "length " << length << " stop " << stop_at << " wide " << wide_at
                                                 << " from " << from;
                    ASSERT_EQ(tracked, expected.wide) << "length " << length << " stop " << stop_at << " wide "
                                                      << wide_at << " from " << from;
                    ASSERT_EQ(end_untracked, expected.end);
                    ASSERT_TRUE(untracked);
                }
            }
        }
    }
}

TEST(PlainRun, OneByteUnits) { check_every_placement<std::uint8_t>(); }
TEST(PlainRun, TwoByteUnits) { check_every_placement<std::uint16_t>(); }
TEST(PlainRun, FourByteUnits) { check_every_placement<std::uint32_t>(); }

// Past 64 clean bytes the scanner takes 64 at a time: a stop in any of the
// four blocks of such a step, and a wide byte only in an earlier step.
TEST(PlainRun, LongRunsStopInEveryBlockOfTheWideStep) {
    for (std::size_t length = 64; length <= 300; length += 29) {
        for (std::size_t stop_at = 60; stop_at < length; stop_at += 7) {
            std::vector<std::uint8_t> s(length, 'x');
            s[stop_at] = '"';
            for (bool with_wide : {false, true}) {
                if (with_wide) s[stop_at / 3] = 0xe9;
                bool wide = false;
                EXPECT_EQ(plain_run<true>(s.data(), s.size(), 0, wide), stop_at);
                EXPECT_EQ(wide, with_wide);
            }
            bool wide = false;
            s[stop_at] = 'y';
            EXPECT_EQ(plain_run<true>(s.data(), s.size(), 0, wide), length);
            EXPECT_TRUE(wide);
        }
    }
}

}  // namespace
