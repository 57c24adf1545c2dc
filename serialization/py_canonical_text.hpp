// The canonical JSON text under the compact and encrypted forms, the
// checksums and the binary form's fallback, made and read through the
// serializer's own to_json / from_json. When `self`'s attribute is the
// serializer's native method and the module's encoder or decoder is its own
// as made (py_json_classes.hpp), the text is written or read natively
// without a host str in between; an override (in a subclass or on the
// instance) is called exactly as the operations always call it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "py_lent_buffer.hpp"
#include "py_state.hpp"

namespace ks::serialization {

// The UTF-8 of self.to_json(artifact, indent=None), with sort_keys=True
// given when `explicit_sort`, valid while this object and `buffer` live.
class CanonicalText {
public:
    CanonicalText(State& state, py::handle self, py::handle artifact, bool explicit_sort, LentBuffer& buffer);

    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
    }

private:
    py::object encoded_;  // the override's text as UTF-8 bytes
    std::string_view text_;
};

// self.from_json(text, cls) for the UTF-8 text in `utf8`, which must not
// change during the call; UnicodeDecodeError for bytes that are not UTF-8.
py::object read_canonical_text(State& state, py::handle self, std::span<const std::uint8_t> utf8, py::handle cls);

}  // namespace ks::serialization
