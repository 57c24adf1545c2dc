/*
 * Exercises replacing a file through a StagingFile and reading it back with read_file, once for
 * each staging mode. SetUp gives every test a fresh temporary folder, and TearDown removes it.
 * replace_file opens a staging file for the target path, writes the parts to its descriptor, and
 * then commits, so the target is meant to change only at commit. The checks cover created folders,
 * byte-exact round trips, the order of parts, abandoned or failed staging leaving no stray
 * entries, kept permission bits, targets behind a symlink, error codes with their paths, and a
 * write cut off by the file-size limit.
 */
#include "registry_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ks::keys::FileError;
using ks::keys::read_file;
using ks::keys::Staging;
using ks::keys::StagingFile;

// Writes all of `text` to `fd`; false with errno set on failure.
bool write_all(int fd, std::string_view text) {
    // Loops because write may take fewer bytes than asked, for example when a full pipe or a size
    // limit stops it partway; the part already written is dropped each turn.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            // A write interrupted by a signal is retried rather than reported as a failure.
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Every test runs with each way of staging the new text.
class RegistryFile : public ::testing::TestWithParam<Staging> {
protected:
    // The text in consecutive parts, as a streaming writer hands it over.
    void replace_file(const fs::path& path, std::initializer_list<std::string_view> parts) {
        // If an assertion on a write fails, it returns early and skips commit, so the staging is
        // dropped uncommitted when it leaves scope.
        StagingFile staged(path, GetParam());
        for (std::string_view part : parts) ASSERT_TRUE(write_all(staged.fd(), part)) << std::strerror(errno);
        staged.commit();
    }
    // A single string is written as one part.
    void replace_file(const fs::path& path, std::string_view text) { replace_file(path, {text}); }

    void SetUp() override {
        // mkdtemp fills in the X characters in place, so the template must be a writable buffer; a
        // unique folder keeps each test and parameter apart.
        std::string tmpl = (fs::temp_directory_path() / "ks-keys-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    // Removes the folder and everything a test left in it, even after a failure.
    void TearDown() override { fs::remove_all(dir_); }

    // Names of the folder's entries other than `keep`.
    std::vector<std::string> others(const fs::path& folder, const std::string& keep) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            // An empty keep matches no entry, so it lists every entry in the folder.
            if (e.path().filename() != keep) names.push_back(e.path().filename().string());
        }
        return names;
    }

    fs::path dir_;
};

TEST_P(RegistryFile, CreatesFoldersAndRoundTripsBytes) {
    const fs::path path = dir_ / "a" / "b" / "registry.json";
    // The length of 17 is given so that the zero byte and the tail after it are kept; building
    // from the C string alone would stop at the zero.
    const std::string text("{\n  \"x\": 1\n}\0tail", 17);
    replace_file(path, text);
    EXPECT_EQ(read_file(path).view(), text);
    // Only the target is left in its folder, so no staging entry remained after commit.
    EXPECT_TRUE(others(path.parent_path(), "registry.json").empty());
}

TEST_P(RegistryFile, WritesPartsInOrder) {
    const fs::path path = dir_ / "registry.json";
    const std::string long_part(70000, 'x');
    // The empty part must add nothing, and the long part must land whole between the braces.
    replace_file(path, {"{", "", long_part, "}"});
    EXPECT_EQ(read_file(path).view(), "{" + std::string(70000, 'x') + "}");
}

// Dropped without commit, after some text or none, or with a failed commit:
// the old file stays whole (or no file appears) and nothing is left behind.
TEST_P(RegistryFile, AbandonedStagingLeavesNoTrace) {
    const fs::path path = dir_ / "registry.json";
    // The staging is for a path that has no file yet; dropping it, written or not, must leave the
    // folder empty.
    for (const bool written : {false, true}) {
        {
            StagingFile staged(dir_ / "new.json", GetParam());
            if (written) {
                ASSERT_TRUE(write_all(staged.fd(), "partial"));
            }
        }
        EXPECT_TRUE(others(dir_, "").empty()) << "written " << written;
    }
    replace_file(path, "old");
    // The staging now covers an existing file; the old content must survive an abandoned
    // replacement of any size.
    for (const bool written : {false, true}) {
        {
            StagingFile staged(path, GetParam());
            if (written) {
                ASSERT_TRUE(write_all(staged.fd(), std::string(100000, 'n')));
            }
        }
        EXPECT_EQ(read_file(path).view(), "old");
        EXPECT_TRUE(others(dir_, "registry.json").empty()) << "written " << written;
    }
    {
        // A folder put where the file is makes the rename fail.
        StagingFile staged(dir_ / "taken", GetParam());
        ASSERT_TRUE(write_all(staged.fd(), "text"));
        // The folder is created after staging began, so the failure comes at commit and not at
        // construction.
        fs::create_directory(dir_ / "taken");
        EXPECT_THROW(staged.commit(), FileError);
    }
    // Only the blocking folder remains beside the registry, and it stays empty, so the failed
    // commit left no staged text or staging entry.
    EXPECT_EQ(others(dir_, "registry.json"), std::vector<std::string>{"taken"});
    EXPECT_TRUE(fs::is_empty(dir_ / "taken"));
}

TEST_P(RegistryFile, ReplacesContentAndKeepsPermissionBits) {
    const fs::path path = dir_ / "registry.json";
    replace_file(path, std::string(100000, 'a'));
    // The mode is changed between the two replacements, so the check shows that the second one
    // keeps the file's existing bits.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    replace_file(path, "short");
    EXPECT_EQ(read_file(path).view(), "short");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_P(RegistryFile, ReplacesTheFileBehindALink) {
    const fs::path real = dir_ / "real" / "registry.json";
    replace_file(real, "old");
    fs::create_symlink(real, dir_ / "link.json");
    // Replacing through the link must rewrite the link's target, not swap the link for a regular
    // file.
    replace_file(dir_ / "link.json", "new");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_EQ(read_file(real).view(), "new");
    // No stray entries are left beside the real file either.
    EXPECT_TRUE(others(real.parent_path(), "registry.json").empty());
}

TEST_P(RegistryFile, ErrorsCarryErrnoAndPath) {
    const struct {
        fs::path path;
        int err;
        bool write;
    } cases[] = {
        {dir_ / "missing.json", ENOENT, false},
        {dir_, EISDIR, false},
        {dir_, EISDIR, true},                 // a folder stands at the path
        {dir_ / "f" / "registry.json", ENOTDIR, true},  // a file stands where a folder must go
    };
    // A plain file named f means f/registry.json would need a folder where a file stands.
    std::ofstream(dir_ / "f") << "x";
    for (const auto& c : cases) {
        try {
            if (c.write) {
                replace_file(c.path, "text");
            } else {
                read_file(c.path);
            }
            // This is reached only when no FileError was thrown.
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const FileError& e) {
            EXPECT_EQ(e.err(), c.err) << c.path;
            EXPECT_FALSE(e.path().empty());
        }
    }
    // Only f may remain after every failing case, so failed replacements leave no staging behind.
    EXPECT_EQ(others(dir_, "f").size(), 0u) << "a temporary file was left behind";
}

// A write cut short by the file-size limit leaves the old file whole.
TEST_P(RegistryFile, FailedWriteLeavesOldFileIntact) {
    const fs::path path = dir_ / "registry.json";
    const std::string old = "old content";
    replace_file(path, old);

    // The limit and the ignored signal are set in a child process, so they never reach the test
    // process; the child reports through its exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the 4096-byte limit fails with EFBIG instead of
        // killing the process.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int err = 0;
        {
            // The staging is dropped uncommitted at the end of this scope, before _exit, so its
            // destructor runs.
            StagingFile staged(path, GetParam());
            if (!write_all(staged.fd(), std::string(1 << 20, 'n'))) err = errno;
        }
        ::_exit(err == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 means the write failed with EFBIG as expected; any other status fails the
    // test.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file is read back in the parent, which has no size limit.
    EXPECT_EQ(read_file(path).view(), old);
    EXPECT_TRUE(others(dir_, "registry.json").empty());
}

// Files that report no size, or grow past it, are still read whole.
TEST(ReadFile, ReadsPastTheReportedSize) {
    // Files under /proc report a size of zero in stat, so a read limited to the reported size
    // would return nothing.
    const fs::path cmdline = "/proc/self/cmdline";
    std::ifstream in(cmdline, std::ios::binary);
    // The expected bytes come from a plain stream read to end of file.
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read_file(cmdline).view(), expected);
    // /dev/null gives end of file at once, which yields an empty text.
    EXPECT_EQ(read_file("/dev/null").view(), "");
}

// Runs every RegistryFile test once per staging mode, naming each instance after its mode.
INSTANTIATE_TEST_SUITE_P(Staging, RegistryFile,
                         ::testing::Values(Staging::unnamed_when_offered, Staging::named, Staging::unnamed_then_copied),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Staging::named: return std::string("Named");
                                 case Staging::unnamed_then_copied: return std::string("UnnamedThenCopied");
                                 // The default branch covers unnamed_when_offered, the only other
                                 // listed value.
                                 default: return std::string("Unnamed");
                             }
                         });

}  // namespace
