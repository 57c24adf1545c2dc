// Test-only front end over the host-free JSON text pieces, so that a script
// can hold them up against the host's own float and timestamp texts.
//
//   json_text_tool write-doubles      raw little-endian doubles in, one text a line out
//   json_text_tool read-doubles       one text a line in, the double's bits in hex
//                                     (16 digits) or "-" when refused, a line each
//   json_text_tool write-timestamps   lines "Y M D h m s us has_offset offset_us" in,
//                                     one timestamp text a line out
//   json_text_tool read-timestamps    one text a line in, the same fields a line out,
//                                     or "-" when the text is not one the writer makes
//
// Exit status: 0 done, 2 bad arguments or input.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "json/float_text.hpp"
#include "json/timestamp_text.hpp"

namespace {

using ks::json::TimestampFields;

int write_doubles() {
    double value;
    char text[ks::json::kMaxDoubleText + 1];
    while (std::fread(&value, sizeof value, 1, stdin) == 1) {
        const std::size_t n = ks::json::write_double(value, text);
        text[n] = '\n';
        std::fwrite(text, 1, n + 1, stdout);
    }
    return 0;
}

int read_doubles() {
    std::string line;
    while (std::getline(std::cin, line)) {
        double value = 0;
        if (ks::json::read_double(line.data(), line.data() + line.size(), value)) {
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            std::printf("%016" PRIx64 "\n", bits);
        } else {
            std::puts("-");
        }
    }
    return 0;
}

int write_timestamps() {
    TimestampFields f;
    int has_offset = 0;
    long long offset = 0;
    char text[ks::json::kMaxTimestampText + 1];
    while (std::cin >> f.year >> f.month >> f.day >> f.hour >> f.minute >> f.second >> f.microsecond >>
           has_offset >> offset) {
        f.has_offset = has_offset != 0;
        f.offset_microseconds = offset;
        const std::size_t n = ks::json::write_timestamp(f, text);
        text[n] = '\n';
        std::fwrite(text, 1, n + 1, stdout);
    }
    return std::cin.eof() ? 0 : 2;
}

int read_timestamps() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto f = ks::json::read_timestamp(line);
        if (!f) {
            std::puts("-");
            continue;
        }
        std::printf("%d %d %d %d %d %d %d %d %lld\n", f->year, f->month, f->day, f->hour, f->minute, f->second,
                    f->microsecond, f->has_offset ? 1 : 0, static_cast<long long>(f->offset_microseconds));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc == 2 ? argv[1] : "";
    if (command == "write-doubles") return write_doubles();
    if (command == "read-doubles") return read_doubles();
    if (command == "write-timestamps") return write_timestamps();
    if (command == "read-timestamps") return read_timestamps();
    std::cerr << "usage: json_text_tool write-doubles | read-doubles | write-timestamps | read-timestamps\n";
    return 2;
}
