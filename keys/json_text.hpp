// Layout pieces of the registry file's indented JSON text; string literals
// come from common/json_string.hpp. `String` is any std::basic_string of char.
#pragma once

#include <cstddef>

namespace ks::keys::json {

// A line break followed by two spaces per nesting level.
template <class String>
void append_line_break(String& out, int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

}  // namespace ks::keys::json
