// The State's text buffer, lent to one operation at a time. An operation
// that finds it taken (a hook that calls back into the serializer, or a
// thread that ran while a hook or a long encryption let the GIL go) gets a
// buffer of its own instead. Made and dropped with the GIL held.
#pragma once

#include <cstdint>
#include <memory>

#include "py_state.hpp"

namespace ks::serialization {

class LentBuffer {
public:
    explicit LentBuffer(State& state);
    ~LentBuffer();
    LentBuffer(const LentBuffer&) = delete;
    LentBuffer& operator=(const LentBuffer&) = delete;

    ks::json::ReusableBuffer& buffer() { return *buffer_; }

    // At least `size` bytes of the buffer's memory, as raw room.
    std::uint8_t* room(std::size_t size);

private:
    State& state_;
    std::unique_ptr<ks::json::ReusableBuffer> own_;  // when the State's is taken
    ks::json::ReusableBuffer* buffer_;
};

}  // namespace ks::serialization
