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
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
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

// Gives a fresh temporary name beside `path` to a file: `make(name)` returns
// 0 on success or the errno of its failure; names already taken are skipped.
template <class Make>
fs::path name_temporary(const fs::path& path, Make make) {
    // A long file name is shortened so that the temporary name stays within
    // the file system's limit on a name.
    const std::string stem = "." + path.filename().string().substr(0, 200) + ".";
    for (int attempt = 0;; ++attempt) {
        fs::path temp = path.parent_path() / (stem + random_suffix() + ".tmp");
        const int err = make(temp);
        if (err == 0) return temp;
        if (err != EEXIST || attempt == 16) throw FileError(err, path);
    }
}

// A temporary name in the folder, removed again unless the rename took it.
class TemporaryName {
public:
    TemporaryName() = default;
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    void set(fs::path path) { path_ = std::move(path); }
    bool empty() const { return path_.empty(); }
    const fs::path& get() const { return path_; }
    void renamed() { path_.clear(); }

private:
    fs::path path_;
};

// An unnamed file in the folder (O_TMPFILE): a process killed while writing
// it leaves nothing behind. -1 when the file system does not offer one.
int open_unnamed(const fs::path& dir, const fs::path& path) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // EISDIR: a kernel that predates O_TMPFILE reads it as O_DIRECTORY.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
    throw FileError(errno, path);
}

// Links an open file under `name`: through /proc, else by its descriptor.
// 0 or the errno of the failure.
int link_open_file(int fd, const fs::path& name) {
    const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Links the complete unnamed file under a fresh temporary name, which the
// rename then moves into place (a link cannot replace a file). False when
// the system offers no way to link it (no /proc, and no right to link by
// descriptor): the caller then writes a named file instead.
bool link_unnamed(int fd, const fs::path& path, TemporaryName& temp) {
    try {
        temp.set(name_temporary(path, [fd](const fs::path& name) { return link_open_file(fd, name); }));
        return true;
    } catch (const FileError& e) {
        if (e.err() == ENOENT || e.err() == EPERM) return false;
        throw;
    }
}

// Gives the file the permission bits of the file it replaces, writes the
// text and flushes it to disk.
void fill(int fd, const fs::path& path, std::span<const std::string_view> text) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
        throw FileError(errno, path);
    }
    for (std::string_view part : text) write_all(fd, part, path);
    if (::fsync(fd) != 0) throw FileError(errno, path);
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

void replace_file(const fs::path& link, std::span<const std::string_view> text, Staging staging) {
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

    TemporaryName temp;
    Fd fd(staging == Staging::unnamed_when_offered ? open_unnamed(dir, path) : -1);
    if (fd.get() >= 0) {
        fill(fd.get(), path, text);
        if (!link_unnamed(fd.get(), path, temp)) fd.reset(-1);
    }
    if (temp.empty()) {
        temp.set(name_temporary(path, [&fd](const fs::path& name) {
            const int named = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (named < 0) return errno;
            fd.reset(named);
            return 0;
        }));
        fill(fd.get(), path, text);
    }
    if (fd.close() != 0) throw FileError(errno, path);
    if (::rename(temp.get().c_str(), path.c_str()) != 0) throw FileError(errno, path);
    temp.renamed();
    sync_directory(dir);
}

}  // namespace ks::keys
