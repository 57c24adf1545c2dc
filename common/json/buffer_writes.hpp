// The text pieces of a JSON writer, written through an OutputBuffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "json/base64_write.hpp"
#include "json/escape.hpp"
#include "json/float_text.hpp"
#include "json/output_buffer.hpp"
#include "json/timestamp_text.hpp"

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

inline void append_timestamp(OutputBuffer& out, const TimestampFields& fields) {
    char* cursor = out.reserve(kMaxTimestampText);
    out.commit(cursor + write_timestamp(fields, cursor));
}

// Standard base64 with its padding, of any length, a piece at a time.
inline void append_base64(OutputBuffer& out, std::span<const std::uint8_t> data) {
    constexpr std::size_t kPiece = OutputBuffer::kMaxReserve / 4 * 3;
    while (!data.empty()) {
        const std::span<const std::uint8_t> piece = data.first(std::min(data.size(), kPiece));
        char* cursor = out.reserve(base64_size(piece.size()));
        out.commit(cursor + write_base64(piece, cursor));
        data = data.subspan(piece.size());
    }
}

}  // namespace ks::json
