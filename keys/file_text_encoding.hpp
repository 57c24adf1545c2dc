// How the registry file's bytes stand to the text they are read as.
#pragma once

#include <string_view>

namespace ks::keys {

// True when the host's json.loads gives for `bytes` what it gives for their
// strict UTF-8 decoding, result or error, so that they may be parsed as
// bytes: no byte order mark and no zero byte among the first two (from
// which the host would guess another encoding), and no encoded surrogate,
// which the host's reader of bytes takes and strict decoding refuses. Any
// other byte outside UTF-8 fails both at the same place, with the same error.
bool reads_as_utf8_text(std::string_view bytes) noexcept;

// What reads_as_utf8_text tells, with what the look at the bytes found on
// the way: whether they are well-formed UTF-8, so that the reader need not
// check them again, and ASCII alone. Bytes that are ASCII alone, as every
// file the registry writes is, need no look for surrogates.
struct FileText {
    bool reads_as_utf8_text = true;
    bool checked_utf8 = false;
    bool ascii = false;
};
FileText look_at_file_text(std::string_view bytes) noexcept;

}  // namespace ks::keys
