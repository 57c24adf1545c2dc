#include "registry_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace ks::keys {

namespace {

namespace fs = std::filesystem;

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting the error of close (a delayed write error).
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

void write_all(int fd, std::string_view text, const fs::path& path) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, path);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string random_suffix() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 4; ++i) {
        unsigned v = rd();
        for (int k = 0; k < 4; ++k, v >>= 4) s += digits[v & 0xF];
    }
    return s;
}

// Creates a new, empty file beside `path` and returns its descriptor and name.
int create_temporary(const fs::path& path, fs::path& temp) {
    const fs::path dir = path.parent_path();
    // A long file name is shortened so that the temporary name stays within
    // the file system's limit on a name.
    const std::string name = path.filename().string();
    const std::string stem = "." + name.substr(0, 200) + ".";
    for (int attempt = 0;; ++attempt) {
        temp = dir / (stem + random_suffix() + ".tmp");
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST || attempt == 16) throw FileError(errno, path);
    }
}

// Makes the directory entry of the rename durable. A failure here changes
// nothing about which file the path names, so it is not reported.
void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string read_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw FileError(errno, path);
    std::string text;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, path);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

void replace_file(const fs::path& link, std::span<const std::string_view> text) {
    // Through a symbolic link, the file it names is replaced (or created,
    // for a link whose target does not exist yet), not the link.
    fs::path path = link;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec)) break;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) throw FileError(ec.value(), path);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    const fs::path dir = path.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw FileError(ec.value(), dir);
    }

    fs::path temp;
    Fd fd(create_temporary(path, temp));
    try {
        struct stat old {};
        if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
            ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            throw FileError(errno, path);
        }
        for (std::string_view part : text) write_all(fd.get(), part, path);
        if (::fsync(fd.get()) != 0) throw FileError(errno, path);
        if (fd.close() != 0) throw FileError(errno, path);
        if (::rename(temp.c_str(), path.c_str()) != 0) throw FileError(errno, path);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    sync_directory(dir);
}

}  // namespace ks::keys
