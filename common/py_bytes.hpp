// Conversions between host objects and C++ byte buffers.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base64.hpp"

namespace ks::py {

namespace py = pybind11;

// A read-only view of the bytes of any object that offers the buffer
// protocol (bytes, bytearray, memoryview, ...). The view keeps the exporter
// alive and locked until it dies.
class ByteView {
public:
    enum class Layout {
        Contiguous,  // as the host's digests and encoders: a non-contiguous buffer raises BufferError
        AnyCopied,   // as the host's base64 readers: a non-contiguous buffer is copied (and wiped after)
    };

    // Returns false, with no host error set, when the object offers no buffer.
    static bool from(py::handle obj, ByteView& out, Layout layout = Layout::Contiguous);
    // Raises TypeError naming `what` when the object offers no buffer.
    static ByteView require(py::handle obj, const char* what);

    ByteView() = default;
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;
    ByteView(ByteView&& other) noexcept;
    ByteView& operator=(ByteView&& other) noexcept;
    ~ByteView();

    std::span<const std::uint8_t> span() const { return {data_, size_}; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept;

    Py_buffer view_{};
    bool held_ = false;
    std::vector<std::uint8_t> copy_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

inline py::bytes to_bytes(std::span<const std::uint8_t> data) {
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

// The host's base64 reading rules for an argument: ASCII text or a bytes-like
// object. Non-ASCII text raises ValueError, undecodable input binascii.Error
// (a ValueError), any other type TypeError.
std::vector<std::uint8_t> b64decode_arg(py::handle obj,
                                        base64::Alphabet alphabet = base64::Alphabet::Standard);

// Base64 text of the bytes of a bytes-like object; TypeError for anything else,
// with the host encoder's message.
py::str b64encode_arg(py::handle obj, base64::Alphabet alphabet = base64::Alphabet::Standard,
                      bool pad = true);

}  // namespace ks::py
