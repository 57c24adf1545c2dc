// The one write loop: whole buffers through short writes, and the errno of a
// write that fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "write_all.hpp"

namespace {

// More than a pipe holds, so the writer blocks and the kernel may take the
// buffer in parts.
TEST(WriteAll, HandsOverEveryByteThroughAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string text(1 << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 131 + i / 251);

    std::string received;
    std::thread reader([&] {
        char buf[4093];
        for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(ks::write_all(ends[1], text.data(), text.size()), 0);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received, text);
}

TEST(WriteAll, ReportsTheErrnoOfAFailedWrite) {
    struct Case {
        const char* what;
        int fd;
        int expected;
    };
    const int read_only = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(read_only, 0);
    for (const Case& c : {Case{"closed descriptor", -1, EBADF}, Case{"read-only descriptor", read_only, EBADF}}) {
        EXPECT_EQ(ks::write_all(c.fd, "x", 1), c.expected) << c.what;
    }
    EXPECT_EQ(ks::write_all(-1, "", 0), 0) << "nothing to write is no write";
    ::close(read_only);
}

}  // namespace
