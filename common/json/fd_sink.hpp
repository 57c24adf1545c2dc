// A streaming sink: one fixed buffer, written to a file descriptor each time
// it fills, so that a document of any size costs one buffer of memory.
#pragma once

#include <cstddef>
#include <memory>

#include "json/output_buffer.hpp"

namespace ks::json {

class FdSink {
public:
    // `capacity` below OutputBuffer::kMaxReserve is raised to it. The sink
    // neither opens nor closes `fd`.
    explicit FdSink(int fd, std::size_t capacity = OutputBuffer::kMaxReserve);
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;

    OutputBuffer& out() { return out_; }

    // Writes what is still buffered. Failures of write(2) throw
    // std::system_error, here and whenever the buffer fills.
    void flush();

private:
    static Window drain(void* sink, Window current, std::size_t need);
    void write_all(const char* data, std::size_t size);

    int fd_;
    std::size_t capacity_;
    std::unique_ptr<char[]> storage_;
    OutputBuffer out_;
};

}  // namespace ks::json
