// The text pieces of a JSON writer, written through an OutputBuffer.
#pragma once

#include <cstddef>

#include "json/escape.hpp"
#include "json/float_text.hpp"
#include "json/output_buffer.hpp"

namespace ks::json {

// A string literal of any length: reserves for a piece of the text at a time,
// so a streaming sink can take it and an in-place one over-reserves little.
template <class Unit>
void append_quoted(OutputBuffer& out, const Unit* units, std::size_t count) {
    constexpr std::size_t kPiece = OutputBuffer::kMaxReserve / kMaxEscapedPerUnit<Unit>;
    out.put('"');
    while (count > 0) {
        const std::size_t piece = count < kPiece ? count : kPiece;
        out.commit(write_escaped(units, piece, out.reserve(max_escaped_size<Unit>(piece))));
        units += piece;
        count -= piece;
    }
    out.put('"');
}

inline void append_double(OutputBuffer& out, double value) {
    char* cursor = out.reserve(kMaxDoubleText);
    out.commit(cursor + write_double(value, cursor));
}

}  // namespace ks::json
