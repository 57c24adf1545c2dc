// A byte buffer that keeps its memory from one use to the next, for text
// that is consumed at once (hashed, encrypted) and never handed out.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

#include "json/output_buffer.hpp"

namespace ks::json {

class ReusableBuffer {
public:
    ReusableBuffer() = default;
    ReusableBuffer(const ReusableBuffer&) = delete;
    ReusableBuffer& operator=(const ReusableBuffer&) = delete;
    ~ReusableBuffer() { std::free(data_); }

    // The whole memory as an empty window, for an OutputBuffer.
    Window empty_window() const { return {data_, data_, data_ + capacity_}; }

    // Grows with realloc, which moves large blocks by remapping pages.
    static Window grow(void* self, Window current, std::size_t need) {
        auto* buffer = static_cast<ReusableBuffer*>(self);
        const std::size_t used = static_cast<std::size_t>(current.cursor - current.begin);
        const std::size_t capacity = grown_capacity(current, need);
        char* data = static_cast<char*>(std::realloc(buffer->data_, capacity));
        if (data == nullptr) throw std::bad_alloc();
        buffer->data_ = data;
        buffer->capacity_ = capacity;
        return {data, data + used, data + capacity};
    }

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace ks::json
