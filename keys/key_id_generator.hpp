// Registry key identifiers: "<prefix>-<YYYYMM>-<16 hex digits>".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ks::keys {

// `count` bytes from OpenSSL's cryptographic random source, as lowercase
// hexadecimal (high half of each byte first). Throws std::runtime_error when
// the source fails.
std::string random_hex(std::size_t count);

// The identifier text; year and month are zero-padded to four and two digits.
std::string format_key_id(std::string_view prefix, int year, int month, std::string_view hex);

}  // namespace ks::keys
