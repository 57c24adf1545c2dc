#include "registry_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "write_all.hpp"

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

private:
    int fd_;
};

void write_all(int fd, std::string_view text, const fs::path& path) {
    if (const int err = ks::write_all(fd, text.data(), text.size())) throw FileError(err, path);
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

// An unnamed file in the folder (O_TMPFILE): a process killed while writing
// it leaves nothing behind. Readable, should its content have to be copied
// into a named file. -1 when the file system does not offer one.
int open_unnamed(const fs::path& dir, const fs::path& path) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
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

// Makes the directory entry of the rename durable. A failure here changes
// nothing about which file the path names, so it is not reported.
void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Through a symbolic link, the file it names is replaced (or created, for a
// link whose target does not exist yet), not the link.
fs::path resolve_links(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec)) break;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) throw FileError(ec.value(), path);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}  // namespace

FileBytes read_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw FileError(errno, path);
    // Sized by the file as it stands, plus one byte to see the end at once;
    // a file that grows meanwhile is read whole all the same.
    struct stat st {};
    std::size_t capacity = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    capacity += 1;
    FileBytes bytes;
    bytes.data_ = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
        if (bytes.size_ == capacity) {
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), bytes.data_.get(), bytes.size_);
            bytes.data_ = std::move(larger);
        }
        const ssize_t n = ::read(fd.get(), bytes.data_.get() + bytes.size_, capacity - bytes.size_);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, path);
        }
        if (n == 0) return bytes;
        bytes.size_ += static_cast<std::size_t>(n);
    }
}

StagingFile::StagingFile(const fs::path& path, Staging staging)
    : target_(resolve_links(path)), dir_(target_.parent_path()), staging_(staging) {
    try {
        if (!dir_.empty()) {
            std::error_code ec;
            fs::create_directories(dir_, ec);
            if (ec) throw FileError(ec.value(), dir_);
        }
        if (staging_ != Staging::named) {
            fd_ = open_unnamed(dir_, target_);
            unnamed_ = fd_ >= 0;
        }
        if (!unnamed_) open_named();
        keep_permissions();
    } catch (...) {
        abandon();
        throw;
    }
}

StagingFile::~StagingFile() { abandon(); }

void StagingFile::abandon() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

void StagingFile::open_named() {
    temp_ = name_temporary(target_, [this](const fs::path& name) {
        const int named = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (named < 0) return errno;
        fd_ = named;
        return 0;
    });
}

// Gives the new file the permission bits of the file it replaces.
void StagingFile::keep_permissions() {
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd_, old.st_mode & 07777) != 0) {
        throw FileError(errno, target_);
    }
}

// Links the complete unnamed file under a fresh temporary name, which the
// rename then moves into place (a link cannot replace a file). False when
// the system offers no way to link it (no /proc, and no right to link by
// descriptor).
bool StagingFile::link_unnamed() {
    if (staging_ == Staging::unnamed_then_copied) return false;
    try {
        temp_ = name_temporary(target_, [this](const fs::path& name) { return link_open_file(fd_, name); });
        return true;
    } catch (const FileError& e) {
        if (e.err() == ENOENT || e.err() == EPERM) return false;
        throw;
    }
}

// The content already written cannot be written again: it is read back from
// the unnamed file into a named one.
void StagingFile::copy_unnamed_to_named() {
    Fd unnamed(std::exchange(fd_, -1));
    open_named();
    keep_permissions();
    char buf[1 << 16];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(unnamed.get(), buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, target_);
        }
        if (n == 0) break;
        write_all(fd_, std::string_view(buf, static_cast<std::size_t>(n)), target_);
        offset += n;
    }
    if (::fsync(fd_) != 0) throw FileError(errno, target_);
}

void StagingFile::commit() {
    if (::fsync(fd_) != 0) throw FileError(errno, target_);
    if (unnamed_ && !link_unnamed()) copy_unnamed_to_named();
    // Closing reports a delayed write error.
    if (::close(std::exchange(fd_, -1)) != 0) throw FileError(errno, target_);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw FileError(errno, target_);
    temp_.clear();
    sync_directory(dir_);
}

}  // namespace ks::keys
