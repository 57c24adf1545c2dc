// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>

namespace ks {

// Writes all `size` bytes of `data` to `fd`, again after a short write or an
// interrupted one (EINTR). Returns 0, or the errno of the write that failed.
int write_all(int fd, const char* data, std::size_t size) noexcept;

}  // namespace ks
