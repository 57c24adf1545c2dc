// The host-free JSON text pieces against the plain ways of doing the same:
// the SSE2 string escaper against the per-character loop of json_string.hpp,
// the float writer against snprintf, the float reader against strtod. Each
// figure is the best of several rounds; the ratio is their time / ours.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "json/escape.hpp"
#include "json/float_text.hpp"
#include "json_string.hpp"

namespace {

// best_ns keeps the minimum over this many rounds. Each round lasts at least 20 ms, so each
// best_ns call takes at least 140 ms.
constexpr int kRounds = 7;

// Best time of kRounds runs of `work`, each repeated for about 20 ms, in
// nanoseconds per call.
template <class Work>
double best_ns(Work&& work) {
    using clock = std::chrono::steady_clock;
    // Starts above any real figure so that the first round always replaces it.
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        // The clock is read after every call, so its cost is part of the per-call figure. Because
        // the check comes after the work, at least one call runs even if it alone exceeds 20 ms.
        // For example, 400,000 calls in 20 ms give 50 ns per call.
        long calls = 0;
        const auto start = clock::now();
        std::chrono::duration<double, std::nano> elapsed{};
        do {
            work();
            ++calls;
            elapsed = clock::now() - start;
        } while (elapsed.count() < 20e6);
        best = std::min(best, elapsed.count() / static_cast<double>(calls));
    }
    return best;
}

// Bytes per nanosecond equals gigabytes per second: 4096 bytes in 200 ns is 20.48 GB/s. The last
// column is their time over ours, so a value above 1 means ours is faster.
void row(const char* what, const char* theirs, double ours_ns, double theirs_ns, double bytes) {
    std::printf("%-34s %9.2f GB/s  %-22s %9.2f GB/s  %6.2fx\n", what, bytes / ours_ns, theirs, bytes / theirs_ns,
                theirs_ns / ours_ns);
}

template <class Unit>
void escape_row(const char* what, const std::vector<std::uint32_t>& code_points) {
    // Each code point is converted to Unit. The callers in main pick specials that fit the width:
    // 0xe9 in 8 bits, 0x20ac and 0x4e2d in 16, 0x1f600 in 32.
    const std::vector<Unit> units(code_points.begin(), code_points.end());
    // Both buffers are sized before timing starts, and clear() keeps the string's capacity, so
    // neither timed loop pays for growing its output.
    std::vector<char> out(ks::json::max_escaped_size<Unit>(units.size()) + 2);
    std::string plain;
    plain.reserve(out.size());
    const double ours = best_ns([&] {
        // The store through a volatile pointer keeps the compiler from dropping a call whose
        // result is otherwise unused.
        volatile char* end = ks::json::write_quoted(units.data(), units.size(), out.data());
        (void)end;
    });
    const double theirs = best_ns([&] {
        plain.clear();
        ks::json::append_quoted(plain, units.data(), units.size());
    });
    // The rate counts input bytes, not output bytes: 4096 UCS-2 units count as 8192 bytes.
    row(what, "per-character loop", ours, theirs, static_cast<double>(units.size() * sizeof(Unit)));
}

std::vector<std::uint32_t> text_of(std::size_t length, std::uint32_t every, std::uint32_t special) {
    std::vector<std::uint32_t> text(length);
    // Lowercase letters cycle a..z. When `every` is nonzero, each position with i % every == every
    // - 1 holds `special`: every = 64 puts it at 63, 127 and so on, 64 times in 4096. every = 1
    // makes every position special, and the `every &&` test skips the modulo when every is 0.
    for (std::size_t i = 0; i < length; ++i) text[i] = every && i % every == every - 1 ? special : 'a' + i % 26;
    return text;
}

void float_rows(const char* what, const std::vector<double>& values) {
    char out[64];
    // Summing every result into a volatile value keeps each formatting and parsing call from being
    // optimised out.
    volatile std::size_t sink = 0;
    const double ours = best_ns([&] {
        for (const double v : values) sink = sink + ks::json::write_double(v, out);
    });
    const double printf17 = best_ns([&] {
        for (const double v : values) sink = sink + std::snprintf(out, sizeof out, "%.17g", v);
    });
    // Shortest text by printf: the first precision that reads back, as the
    // host's own formatting did before it had shortest digits.
    const double printf_shortest = best_ns([&] {
        for (const double v : values) {
            // Seventeen significant digits always read back to the same double, so the loop stops
            // by then. Each precision that fails costs one extra snprintf and strtod inside the
            // timed figure.
            for (int precision = 15; precision <= 17; ++precision) {
                sink = sink + std::snprintf(out, sizeof out, "%.*g", precision, v);
                if (std::strtod(out, nullptr) == v) break;
            }
        }
    });
    const double n = static_cast<double>(values.size());
    std::printf("%-34s %9.1f ns    %-22s %9.1f ns     %6.2fx\n", what, ours / n, "snprintf %.17g", printf17 / n,
                printf17 / ours);
    std::printf("%-34s %9.1f ns    %-22s %9.1f ns     %6.2fx\n", what, ours / n, "printf shortest", printf_shortest / n,
                printf_shortest / ours);

    std::vector<std::string> texts;
    // Both readers parse the strings our writer produced, so they read identical input.
    for (const double v : values) texts.emplace_back(out, ks::json::write_double(v, out));
    const double read_ours = best_ns([&] {
        double x;
        for (const std::string& t : texts) sink = sink + ks::json::read_double(t.data(), t.data() + t.size(), x);
    });
    const double read_strtod = best_ns([&] {
        // strtod needs a NUL-terminated string, hence c_str(). read_double takes begin and end
        // pointers instead.
        for (const std::string& t : texts) sink = sink + static_cast<std::size_t>(std::strtod(t.c_str(), nullptr));
    });
    std::printf("%-34s %9.1f ns    %-22s %9.1f ns     %6.2fx\n", "  read back", read_ours / n, "strtod", read_strtod / n,
                read_strtod / read_ours);
}

}  // namespace

int main() {
    std::printf("JSON string escaping, 4 KiB of text (ours: SSE2 runs)\n");
    escape_row<std::uint8_t>("  ASCII, no escapes", text_of(4096, 0, 0));
    escape_row<std::uint8_t>("  ASCII, a quote every 64", text_of(4096, 64, '"'));
    escape_row<std::uint8_t>("  Latin-1, one in 8 escaped", text_of(4096, 8, 0xe9));
    escape_row<std::uint16_t>("  UCS-2, one in 8 escaped", text_of(4096, 8, 0x20ac));
    escape_row<std::uint16_t>("  UCS-2 CJK, all escaped", text_of(4096, 1, 0x4e2d));
    escape_row<std::uint32_t>("  UCS-4, one in 16 astral", text_of(4096, 16, 0x1f600));
    // A 12-unit input shows fixed per-call overhead rather than throughput.
    escape_row<std::uint8_t>("  short keys (12 ASCII)", text_of(12, 0, 0));

    std::printf("\nFloat text, per value (ours: shortest digits of std::to_chars)\n");
    // The fixed seed makes every run use the same values.
    std::mt19937_64 rng(1);
    std::vector<double> random_bits, prices;
    // 64 random bits are reinterpreted as a double, and NaN and infinities are dropped. The loop
    // keeps drawing until 4096 finite values remain, so subnormals and extreme exponents stay in
    // the mix.
    while (random_bits.size() < 4096) {
        double v;
        const std::uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) random_bits.push_back(v);
    }
    // rng() % 10,000,000 / 100 spans 0.00 to 99999.99: a draw of 1234567 gives 12345.67. These
    // draws follow those used for random_bits.
    for (int i = 0; i < 4096; ++i) prices.push_back(static_cast<double>(rng() % 10'000'000) / 100);
    float_rows("  random bit patterns", random_bits);
    float_rows("  prices (two decimals)", prices);
}
