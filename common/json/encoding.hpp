// The encoding of JSON bytes as the host's json.loads tells it.
#pragma once

#include <string_view>

namespace ks::json {

// json.detect_encoding: a BOM names the encoding; otherwise zero bytes among
// the first four tell UTF-16 and UTF-32 from UTF-8. One of "utf-8",
// "utf-8-sig", "utf-16", "utf-16-be", "utf-16-le", "utf-32", "utf-32-be",
// "utf-32-le" (NUL-terminated, for the host's decoder).
const char* detect_encoding(std::string_view bytes);

}  // namespace ks::json
