// SSL_CERT_FILE and SSL_CERT_DIR as OpenSSL's default verify paths read them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "trust_locations.hpp"

using ks::client::trust_locations_from_environment;

namespace {

// An absent value unsets the variable rather than setting it empty, since the two are separate
// cases.
void set_variable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

TEST(TrustLocations, FollowTheEnvironmentAtEachRead) {
    // mkstemp makes a real readable file, the one path expected to be kept as a CA file.
    char file[] = "/tmp/ks_trust_XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    // Only the path is needed, so the descriptor is closed at once.
    close(fd);
    const std::string present = file;
    const std::optional<std::string> unset;
    struct Case {
        std::optional<std::string> file_variable, dir_variable;
        std::optional<std::string> ca_file, ca_dir;
    };
    const Case cases[] = {
        {unset, unset, unset, unset},
        {"", "", unset, unset},                              // empty: as unset
        {present, unset, present, unset},
        {unset, "/etc/ssl/private-ca", unset, "/etc/ssl/private-ca"},
        {present, "/a:/b", present, "/a:/b"},
        {"/no/such/file.pem", "/d", "", "/d"},               // a file that cannot be read: no file
        {"/tmp", unset, "", unset},                          // a directory is no CA file
    };
    // Both variables are set before each read, which must see them as they now stand.
    for (const Case& c : cases) {
        set_variable("SSL_CERT_FILE", c.file_variable);
        set_variable("SSL_CERT_DIR", c.dir_variable);
        const auto trust = trust_locations_from_environment();
        EXPECT_EQ(trust.ca_file, c.ca_file) << c.file_variable.value_or("(unset)");
        EXPECT_EQ(trust.ca_dir, c.ca_dir) << c.dir_variable.value_or("(unset)");
    }
    // Removes the temporary file made above.
    std::remove(file);
}
