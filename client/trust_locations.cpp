/*
 * Builds TrustLocations from SSL_CERT_FILE and SSL_CERT_DIR at the moment of the call. The file
 * path is checked as a regular file; the directory is not checked.
 */
#include "trust_locations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace ks::client {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so libcurl's default stays.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Non-blocking, so that a FIFO under the name cannot hold the request up.
bool opens_as_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace

TrustLocations trust_locations_from_environment() {
    TrustLocations trust;
    trust.ca_file = variable("SSL_CERT_FILE");
    // A name that cannot be opened as a regular file leaves ca_file set but empty, which means no
    // file rather than the default.
    if (trust.ca_file && !opens_as_regular_file(*trust.ca_file)) trust.ca_file->clear();
    // The directory string is passed on unchecked, ':' lists included.
    trust.ca_dir = variable("SSL_CERT_DIR");
    return trust;
}

}  // namespace ks::client
