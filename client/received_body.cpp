/*
 * Holds an answer's body in one malloc'd block that append grows on demand. Move assignment hands
 * the block over and leaves the source empty, and clear frees it at once. size_ counts the bytes
 * held and capacity_ the bytes allocated; size_ never exceeds capacity_.
 */
#include "received_body.hpp"

#include <cstdint>
#include <cstring>

namespace ks::client {

namespace {

// The first block; small answers fit in it.
constexpr std::size_t kFirstCapacity = 16 * 1024;

}  // namespace

ReceivedBody& ReceivedBody::operator=(ReceivedBody&& other) noexcept {
    if (this != &other) {
        block_ = std::move(other.block_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

bool ReceivedBody::append(std::string_view bytes) noexcept {
    if (bytes.empty()) return true;
    if (bytes.size() > capacity_ - size_) {
        // Refuses a total that would not fit in size_t, before any memory is touched.
        if (bytes.size() > SIZE_MAX - size_) return false;
        const std::size_t needed = size_ + bytes.size();
        // Grown only by what has arrived, never by what the answer announces.
        std::size_t capacity = capacity_ ? capacity_ : kFirstCapacity;
        while (capacity < needed) capacity = capacity > SIZE_MAX / 2 ? needed : capacity * 2;
        char* grown = static_cast<char*>(std::realloc(block_.get(), capacity));
        if (!grown) return false;
        (void)block_.release();
        block_.reset(grown);
        capacity_ = capacity;
    }
    std::memcpy(block_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
}

void ReceivedBody::clear() noexcept {
    block_.reset();
    size_ = 0;
    capacity_ = 0;
}

}  // namespace ks::client
