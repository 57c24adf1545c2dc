/*
 * Streams JSON text to a file descriptor through one fixed buffer: drain is the OutputBuffer's
 * callback for more room, which writes the filled bytes and hands back the whole buffer empty, and
 * flush writes what remains and rewinds the cursor to the start.
 */
#include "json/fd_sink.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "write_all.hpp"

namespace ks::json {

FdSink::FdSink(int fd, std::size_t capacity)
    : fd_(fd),
      capacity_(std::max(capacity, OutputBuffer::kMaxReserve)),
      storage_(new char[capacity_]),
      out_({storage_.get(), storage_.get(), storage_.get() + capacity_}, &FdSink::drain, this) {}

void FdSink::flush() {
    const Window& w = out_.window();
    write_all(w.begin, static_cast<std::size_t>(w.cursor - w.begin));
    out_.commit(w.begin);
}

Window FdSink::drain(void* sink, Window current, std::size_t need) {
    auto* self = static_cast<FdSink*>(sink);
    // A reserve larger than the whole buffer could never fit, even after draining.
    if (need > self->capacity_) throw std::length_error("reserve beyond the stream buffer");
    self->write_all(current.begin, static_cast<std::size_t>(current.cursor - current.begin));
    return {current.begin, current.begin, current.end};
}

void FdSink::write_all(const char* data, std::size_t size) {
    if (const int err = ks::write_all(fd_, data, size)) throw std::system_error(err, std::generic_category(), "write");
}

}  // namespace ks::json
