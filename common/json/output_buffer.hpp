// Where a JSON writer puts its text: a window of memory that the writer fills
// from its cursor, and a sink that gives it more room when it runs out.
//
// The sink decides what "more room" means. One that holds the whole text
// enlarges or moves the window and keeps everything written so far, or lends
// a new block after the full one; one that streams hands the written bytes
// on (to a file) and gives back the same window, emptied. The writer sees
// none of this: it reserves, writes, commits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace ks::json {

struct Window {
    char* begin;   // start of the memory the sink lent
    char* cursor;  // end of what is written
    char* end;     // end of the memory
};

// Called with the full window when fewer than `need` bytes are free; returns
// a window with at least `need` bytes free after its cursor. Reports failure
// by throwing; the buffer is then unchanged.
using GrowFn = Window (*)(void* sink, Window current, std::size_t need);

// The size an in-place sink grows to: at least what is needed, and at least
// double the current size, so that writing n bytes copies O(n) in all.
inline std::size_t grown_capacity(const Window& current, std::size_t need) {
    const std::size_t used = static_cast<std::size_t>(current.cursor - current.begin);
    const std::size_t capacity = static_cast<std::size_t>(current.end - current.begin);
    return std::max({used + need, 2 * capacity, std::size_t{256}});
}

class OutputBuffer {
public:
    // The most one reserve() asks for; a streaming sink holds at least this.
    static constexpr std::size_t kMaxReserve = std::size_t{64} << 10;

    OutputBuffer(Window window, GrowFn grow, void* sink) : window_(window), grow_(grow), sink_(sink) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Room for `n` bytes (at most kMaxReserve) at the returned cursor; commit()
    // what was written there.
    char* reserve(std::size_t n) {
        if (static_cast<std::size_t>(window_.end - window_.cursor) < n) [[unlikely]] {
            window_ = grow_(sink_, window_, n);
        }
        return window_.cursor;
    }
    void commit(char* cursor) { window_.cursor = cursor; }

    void put(char c) { *reserve(1) = c; ++window_.cursor; }

    // Any length: longer texts go through in pieces a streaming sink can take.
    void append(const char* data, std::size_t n) {
        while (n > 0) {
            const std::size_t piece = std::min(n, kMaxReserve);
            std::memcpy(reserve(piece), data, piece);
            window_.cursor += piece;
            data += piece;
            n -= piece;
        }
    }
    void append(std::string_view text) { append(text.data(), text.size()); }

    // What the sink has lent and how much of it is written: an in-place sink
    // trims its object to this at the end, a streaming one sends the rest.
    const Window& window() const { return window_; }

private:
    Window window_;
    GrowFn grow_;
    void* sink_;
};

}  // namespace ks::json
