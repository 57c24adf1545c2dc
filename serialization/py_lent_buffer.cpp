#include "py_lent_buffer.hpp"

namespace ks::serialization {
namespace {

// A buffer that grew past this is dropped after use rather than kept: the
// State should not hold on to the memory of one large document.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

std::size_t capacity_of(const ks::json::ReusableBuffer& buffer) {
    const ks::json::Window window = buffer.empty_window();
    return static_cast<std::size_t>(window.end - window.begin);
}

}  // namespace

LentBuffer::LentBuffer(State& state) : state_(state) {
    if (state.text_buffer_lent) {
        own_ = std::make_unique<ks::json::ReusableBuffer>();
        buffer_ = own_.get();
    } else {
        if (!state.text_buffer) state.text_buffer = std::make_unique<ks::json::ReusableBuffer>();
        state.text_buffer_lent = true;
        buffer_ = state.text_buffer.get();
    }
}

LentBuffer::~LentBuffer() {
    if (own_) return;
    if (capacity_of(*buffer_) > kKeptCapacity) state_.text_buffer.reset();
    state_.text_buffer_lent = false;
}

std::uint8_t* LentBuffer::room(std::size_t size) {
    ks::json::Window window = buffer_->empty_window();
    if (static_cast<std::size_t>(window.end - window.begin) < size) {
        window = ks::json::ReusableBuffer::grow(buffer_, window, size);
    }
    return reinterpret_cast<std::uint8_t*>(window.begin);
}

}  // namespace ks::serialization
