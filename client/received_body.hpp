// The body of an answer as it arrives: one block of memory that grows by
// doubling with realloc, which moves large blocks by remapping pages rather
// than copying them. Decoding then reads the bytes in place, so a large answer
// is never held twice as raw bytes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

namespace ks::client {

class ReceivedBody {
public:
    ReceivedBody() = default;
    ReceivedBody(ReceivedBody&& other) noexcept { *this = std::move(other); }
    ReceivedBody& operator=(ReceivedBody&& other) noexcept;

    // Adds bytes at the end; false, with nothing changed, when memory runs out.
    bool append(std::string_view bytes) noexcept;

    const char* data() const { return block_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data(), size_}; }

    // Gives the memory back at once (before a decoded copy is worked on).
    void clear() noexcept;

private:
    struct Free {
        void operator()(char* block) const { std::free(block); }
    };
    std::unique_ptr<char, Free> block_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace ks::client
