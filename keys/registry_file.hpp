// Whole-file reading and crash-safe replacement of the registry file.
#pragma once

#include <filesystem>
#include <span>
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

// Reads the whole file.
std::string read_file(const std::filesystem::path& path);

// Where the new text is written before it takes the file's place: in an
// unnamed file (O_TMPFILE) where the file system offers one, so a killed
// process leaves nothing behind, else in a named temporary file; or always in
// a named one.
enum class Staging { unnamed_when_offered, named };

// Replaces the file at `path` with `text` (given in consecutive parts) so
// that, whatever happens on the way (a failing disk, a size limit, a killed
// process), the path names either the complete old file or the complete new
// one: the text goes to a temporary file in the same folder, is flushed to
// disk and then renamed over `path`. Missing parent folders are created
// first. The new file keeps the permission bits of the file it replaces; a
// symbolic link at `path` stays, and the file it names is replaced. On
// failure the temporary file is removed and the old file is untouched. An
// unnamed file is named only once complete, just before the rename: a kill
// between those two steps is the only one that leaves a temporary file.
void replace_file(const std::filesystem::path& path, std::span<const std::string_view> text,
                  Staging staging = Staging::unnamed_when_offered);

}  // namespace ks::keys
