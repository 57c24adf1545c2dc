/*
 * Loops on write until every byte is out. A short write moves past the bytes already written,
 * EINTR retries, and any other failure returns its errno.
 */
#include "write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace ks {

int write_all(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace ks
