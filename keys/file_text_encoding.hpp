// How the registry file's bytes stand to the text they are read as.
#pragma once

#include <string_view>

namespace ks::keys {

// True when the host's json.loads reads `bytes` exactly as it reads their
// strict UTF-8 decoding, so that they may be parsed as bytes: strictly valid
// UTF-8 (no encoded surrogates), no UTF-8 byte order mark, and no zero byte
// among the first two, from which the host would guess UTF-16 or UTF-32.
bool reads_as_utf8_text(std::string_view bytes) noexcept;

}  // namespace ks::keys
