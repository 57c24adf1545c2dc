// Where a TLS peer's certificate is checked against, named the way OpenSSL's
// default verify paths take it from the environment, and so the host's ssl
// module and urllib: SSL_CERT_FILE in place of the default CA file,
// SSL_CERT_DIR in place of the default CA directory (a folder of hashed
// names, or several joined by ':'). A variable that is unset or empty leaves
// libcurl's default; the checks of the peer and its host name stay on.
#pragma once

#include <optional>
#include <string>

namespace ks::client {

struct TrustLocations {
    // Set: used in place of libcurl's default CA file; empty for no file.
    std::optional<std::string> ca_file;
    // Set: used in place of libcurl's default CA directory.
    std::optional<std::string> ca_dir;
};

// Reads SSL_CERT_FILE and SSL_CERT_DIR now. A file that cannot be opened as
// a regular file counts as no file: OpenSSL's default paths skip a file they
// cannot load, and still look in the directory.
TrustLocations trust_locations_from_environment();

}  // namespace ks::client
