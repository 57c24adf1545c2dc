// Whole-file reading and crash-safe replacement of the registry file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace ks::keys {

// A failed file-system call: its errno and the path it concerned.
class FileError : public std::system_error {
public:
    FileError(int err, std::filesystem::path path)
        : std::system_error(err, std::generic_category(), path.string()), path_(std::move(path)) {}
    int err() const { return code().value(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole content of a file, read straight into memory of its own.
class FileBytes {
public:
    std::string_view view() const { return {data_.get(), size_}; }

private:
    friend FileBytes read_file(const std::filesystem::path& path);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Reads the whole file.
FileBytes read_file(const std::filesystem::path& path);

// Where the new content is written before it takes the file's place: in an
// unnamed file (O_TMPFILE) where the file system offers one, so a killed
// process leaves nothing behind, else in a named temporary file; or always in
// a named one. `unnamed_then_copied` behaves as a system that offers unnamed
// files but no way to link one: the content is copied into a named file when
// committed (the fallback, chosen directly by tests).
enum class Staging { unnamed_when_offered, named, unnamed_then_copied };

// The new content of the file at `path`, written through fd() and then put
// in the old file's place by commit(), so that whatever happens on the way
// (a failing disk, a size limit, a killed process) the path names either the
// complete old file or the complete new one. The staging file lies in the
// same folder; missing parent folders are created when it is opened. The new
// file keeps the permission bits of the file it replaces; a symbolic link at
// `path` stays, and the file it names is replaced. An object dropped without
// a successful commit() removes the staging file and leaves the old one
// untouched. An unnamed file is named only once complete, just before the
// rename: a kill between those two steps is the only one that leaves a
// temporary file.
class StagingFile {
public:
    explicit StagingFile(const std::filesystem::path& path, Staging staging = Staging::unnamed_when_offered);
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    // Where the content goes; the object keeps it open until commit.
    int fd() const { return fd_; }

    // The file being replaced: `path`, or the file its links lead to.
    const std::filesystem::path& target() const { return target_; }

    // Flushes the content to disk and renames it over the target. Called once.
    void commit();

private:
    void abandon() noexcept;
    void open_named();
    void keep_permissions();
    bool link_unnamed();
    void copy_unnamed_to_named();

    std::filesystem::path target_;
    std::filesystem::path dir_;
    Staging staging_;
    int fd_ = -1;
    bool unnamed_ = false;
    std::filesystem::path temp_;  // the named temporary file, removed unless renamed
};

}  // namespace ks::keys
