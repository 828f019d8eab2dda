// AtomicFile on a healthy disk: the replacement, what begin() refuses, the
// calls out of order, and what the new file keeps of the old (mode, owner,
// links).

#include <torvane/filelib/atomic_file.h>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::fs_path;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Begins a replacement on a name in a fresh temporary folder, writes through the file the object
// hands out, then commits, abandons or drops it. Two things then decide the outcome: the bytes
// found under the name, and an exact listing of the folder, which would show a leftover temporary
// file. Errors are read from errno right after the call that set them, before another call can
// change it. The POSIX half makes its plain replacements through one helper that runs all three
// steps, and moves to an unprivileged child where root would get past the permissions under test.
TEST(AtomicFile, CommitPutsTheNewBytesUnderTheNameAndLeavesNothingElse) {
    const TempDir dir;
    const std::string name = dir.file("records");
    write_file(name, "old records\n");
    // At a buffer of 512 bytes this is 195 full buffers and 160 bytes more, so the data cannot all
    // be waiting in memory when the old content is checked before the commit.
    const std::string bytes = testing::pattern_bytes(100000);

    AtomicFile atomic = AtomicFile::begin(name.c_str(), 512);
    ASSERT_NE(atomic.file().block(), nullptr);
    EXPECT_EQ(names_in(dir.path()).size(), 2U);  // the temporary file beside it
    atomic.file().write(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(read_file(name), "old records\n");  // nothing shows before the commit
    EXPECT_EQ(atomic.commit(), 0);
    EXPECT_EQ(atomic.failed_step(), AtomicStep::none);

    EXPECT_EQ(read_file(name), bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"records"});
}

TEST(AtomicFile, TheNewFileReadsBackWhatWasWrittenBeforeTheCommit) {
    const TempDir dir;
    const std::string name = dir.file("index");
    AtomicFile atomic = AtomicFile::begin(name.c_str());
    BufferedFile& file = atomic.file();
    file.write("header--body", 12);
    char got[6] = {};
    // The test has not flushed, so the read must find the twelve bytes wherever they are, in the
    // buffer or in the temporary file.
    EXPECT_EQ(file.read_at(0, got, 6), 6);
    EXPECT_EQ(std::string(got, 6), "header");
    // The seek fixes where the next write lands, wherever the read left the position: bytes 0 to 5
    // are replaced and "--body" stays.
    EXPECT_EQ(file.seek(0, FB_SEEK_START), 0);
    file.write("HEADER", 6);
    EXPECT_EQ(atomic.commit(), 0);
    EXPECT_EQ(read_file(name), "HEADER--body");
}

TEST(AtomicFile, AbandonAndTheDestructorLeaveTheNameAsItWas) {
    const TempDir dir;
    const std::string name = dir.file("save");
    write_file(name, "kept");
    {
        AtomicFile atomic = AtomicFile::begin(name.c_str());
        atomic.file().write("lost", 4);
        atomic.abandon();
        // An abandoned object gives EINVAL, the same as one already committed; EBADF is kept for
        // an object whose file is gone.
        EXPECT_EQ(atomic.commit(), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    {
        // Nothing ends this one explicitly: the closing brace runs the destructor, which must drop
        // the temporary file.
        AtomicFile atomic = AtomicFile::begin(name.c_str());
        atomic.file().write("lost too", 8);
    }
    {
        // This name did not exist before, so dropping the object must not create it; the listing
        // below would show it.
        AtomicFile gone = AtomicFile::begin(dir.file("never").c_str());
        gone.file().write("x", 1);
    }
    EXPECT_EQ(read_file(name), "kept");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"save"});
}

TEST(AtomicFile, AMovedObjectCommitsAndTheOneMovedFromHasNoFile) {
    const TempDir dir;
    const std::string name = dir.file("moved");
    AtomicFile first = AtomicFile::begin(name.c_str());
    first.file().write("moved", 5);
    AtomicFile second(std::move(first));
    EXPECT_EQ(first.commit(), -1);  // NOLINT(bugprone-use-after-move): what is left is the test
    EXPECT_EQ(errno, EBADF);
    // The third object has a pending file of its own, so the assignment has something to abandon;
    // "other" must not appear in the final listing.
    AtomicFile third = AtomicFile::begin(dir.file("other").c_str());
    third = std::move(second);  // the other's file is abandoned
    // The target name travels with the object: the commit lands on "moved", not on the name the
    // third object began with.
    EXPECT_EQ(third.commit(), 0);
    EXPECT_EQ(read_file(name), "moved");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"moved"});
}

TEST(AtomicFile, CallsOutOfTurnDoNothing) {
    const TempDir dir;
    const std::string name = dir.file("turns");
    write_file(name, "old");

    AtomicFile twice = AtomicFile::begin(name.c_str());
    twice.file().write("new", 3);
    ASSERT_EQ(twice.commit(), 0);
    // Different bytes go under the name first, so a second commit that did rename something would
    // be seen.
    write_file(name, "later");
    EXPECT_EQ(twice.commit(), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(read_file(name), "later");

    // The program closed the file, or put another one in its place.
    AtomicFile closed = AtomicFile::begin(name.c_str());
    closed.file().write("new", 3);
    closed.file().close();
    EXPECT_EQ(closed.commit(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(closed.failed_step(), AtomicStep::write);

    write_file(dir.file("other"), "other");
    AtomicFile replaced = AtomicFile::begin(name.c_str());
    // The assignment puts an unrelated open file where the temporary one was. The commit must
    // notice that it is not its own, or it would publish the wrong file or lose "other".
    replaced.file() = BufferedFile::open(dir.file("other").c_str(), FB_ACCESS_READWRITE, 0);
    EXPECT_EQ(replaced.commit(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(read_file(name), "later");
    EXPECT_EQ(read_file(dir.file("other")), "other");
    // The three objects are still alive here, so the temporary files went without waiting for a
    // destructor. The extra parentheses keep the macro from splitting its arguments at the comma
    // inside the braces.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other", "turns"}));
}

// POSIX renames over a file that is open, whose reader keeps the old bytes;
// Windows refuses while a handle without delete sharing holds it, as the
// library's own opens do, and the name stays as it was.
TEST(AtomicFile, ANameHeldOpenIsReplacedOnPosixAndRefusedOnWindows) {
    const TempDir dir;
    const std::string name = dir.file("held");
    write_file(name, "old");
    BufferedFile reader = BufferedFile::open(name.c_str(), FB_ACCESS_READ, 0);
    ASSERT_NE(reader.block(), nullptr);
    AtomicFile atomic = AtomicFile::begin(name.c_str());
    atomic.file().write("new", 3);
    const int16_t result = atomic.commit();
    // Saved at once, because the read and the close below may change errno before it is compared.
    const int reason = errno;
    // Four zeroed bytes for a read of three: the last one stays as the terminator that
    // std::string(got) needs.
    char got[4] = {};
    EXPECT_EQ(reader.read_count(got, 3), 3);
    EXPECT_EQ(std::string(got), "old");
    reader.close();
#ifdef _WIN32
    EXPECT_EQ(result, -1);
    EXPECT_EQ(reason, EACCES);
    EXPECT_EQ(atomic.failed_step(), AtomicStep::rename);
    EXPECT_EQ(read_file(name), "old");
#else
    EXPECT_EQ(result, 0) << reason;
    EXPECT_EQ(read_file(name), "new");
#endif
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"held"});
}

#ifndef _WIN32

// One whole replacement, giving the commit's result. A refused begin needs no check of its own,
// since the commit then returns -1. It holds no assertions, so a child process can use it too.
int16_t replace_with(const std::string& name, const std::string& bytes) {
    AtomicFile atomic = AtomicFile::begin(name.c_str());
    atomic.file().write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return atomic.commit();
}

// One case: make runs inside the test's own folder, sets up the obstacle there and returns the
// path, and reason is the errno that begin must leave.
struct Refusal {
    const char* what;
    std::string (*make)(const TempDir& dir);  ///< the name to begin with
    int reason;
};

// The lambdas capture nothing, so they convert to the plain function pointers of the table. The
// name of 250 characters fits the usual limit of 255 by itself; only the longer temporary name
// goes over it.
const Refusal refusals[] = {
    {"a missing folder", [](const TempDir& d) { return d.file("none/file"); }, ENOENT},
    {"a folder",
     [](const TempDir& d) {
         std::filesystem::create_directory(d.file("folder"));
         return d.file("folder");
     },
     EISDIR},
    {"a FIFO",
     [](const TempDir& d) {
         ::mkfifo(d.file("fifo").c_str(), 0600);
         return d.file("fifo");
     },
     EINVAL},
    {"a device", [](const TempDir&) { return std::string("/dev/null"); }, EINVAL},
    {"a dangling link",
     [](const TempDir& d) {
         // The link's text is resolved from the link's own folder, where "nowhere" does not exist.
         // Begin must report that rather than create the target.
         std::filesystem::create_symlink("nowhere", d.file("dangling"));
         return d.file("dangling");
     },
     ENOENT},
    {"a name too long for the temporary name",
     [](const TempDir& d) { return d.file(std::string(250, 'n')); }, ENAMETOOLONG},
    {"a buffer size beyond 32,767", [](const TempDir& d) { return d.file("big-buffer"); }, EINVAL},
};

TEST(AtomicFile, BeginRefusesWithoutCreatingAnything) {
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const TempDir dir;
        const std::string name = refusal.make(dir);
        // Listed after make has run, so the obstacle itself counts as already there.
        const std::vector<std::string> before = names_in(dir.path());
        // Three rows expect EINVAL, so the name picks out the one that is about the buffer size;
        // the others pass 0.
        const int32_t size =
            refusal.reason == EINVAL && name.find("big") != std::string::npos ? 40000 : 0;
        // Cleared so that a value left by the setup cannot pass for the refusal's reason.
        errno = 0;
        AtomicFile atomic = AtomicFile::begin(name.c_str(), size);
        EXPECT_EQ(errno, refusal.reason);
        EXPECT_EQ(atomic.file().block(), nullptr);
        EXPECT_EQ(atomic.commit(), -1);
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

TEST(AtomicFile, AFolderThatMayNotBeWrittenIsRefused) {
    const TempDir dir;
    const std::string folder = dir.file("locked");
    std::filesystem::create_directory(folder);
    write_file(folder + "/file", "old");
    ::chmod(folder.c_str(), 0555);
    // Root ignores the folder's mode 0555, so the attempt runs as an unprivileged user. The child
    // answers through its exit status and leaves by _exit, which skips the destructors and exit
    // handlers it shares with the parent.
    const auto result = testing::run_unprivileged([&] {
        AtomicFile atomic = AtomicFile::begin((folder + "/file").c_str());
        ::_exit(atomic.file().block() == nullptr && errno == EACCES ? 0 : 1);
    });
    ::chmod(folder.c_str(), 0755);
    // The folder's mode is already back at 0755 here, so even a skipped test leaves a folder that
    // can be removed. The six characters cut off are the prefix "skip: ".
    if (result.output.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << result.output.substr(6);
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(folder + "/file"), "old");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"file"});
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// failed stat leaves the zeroed structure, so the result is then 0.
mode_t mode_of(const std::string& name) {
    struct stat status {};
    ::stat(name.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(AtomicFile, TheReplacedFileKeepsItsPermissionBits) {
    // The replacement is a new file, so these modes survive only if they are carried over. A
    // create under a usual umask of 022 would give 0644, which is none of the four.
    for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0755}, mode_t{0600}}) {
        SCOPED_TRACE(mode);
        const TempDir dir;
        const std::string name = dir.file("kept");
        write_file(name, "old");
        ::chmod(name.c_str(), mode);
        ASSERT_EQ(replace_with(name, "new"), 0);
        EXPECT_EQ(mode_of(name), mode);
        EXPECT_EQ(read_file(name), "new");
    }
}

TEST(AtomicFile, ANewNameGetsTheModeOfACreateUnderTheUmask) {
    // A create asks for 0666 less the mask: 0666 without 022 is 0644, and without 077 it is 0600.
    for (const auto& [mask, mode] :
         {std::pair{mode_t{022}, mode_t{0644}}, std::pair{mode_t{077}, mode_t{0600}}}) {
        SCOPED_TRACE(mask);
        const TempDir dir;
        const std::string name = dir.file("new");
        // The umask belongs to the whole process, so it is put back before the assertion, which
        // may leave the test early.
        const mode_t saved = ::umask(mask);
        const int16_t committed = replace_with(name, "new");
        ::umask(saved);
        ASSERT_EQ(committed, 0);
        EXPECT_EQ(mode_of(name), mode);
    }
}

TEST(AtomicFile, TheReplacedFileKeepsItsOwnerWhereTheProcessMaySetIt) {
    const TempDir dir;
    const std::string name = dir.file("owned");
    write_file(name, "old");
    ::chmod(dir.path().c_str(), 0777);
    if (::geteuid() != 0) {
        // Another user's file cannot be made here: the own owner stays.
        ASSERT_EQ(replace_with(name, "new"), 0);
        EXPECT_EQ(read_file(name), "new");
        GTEST_SKIP() << "giving a file another owner needs root";
    }
    // A file that root creates belongs to user 0, so finding 65534 after the replacement shows
    // that the commit handed the owner over.
    ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    ASSERT_EQ(replace_with(name, "as root"), 0);
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534U);
    EXPECT_EQ(status.st_gid, 65534U);

    // A user who may not give the file its old owner still replaces it.
    ASSERT_EQ(::chown(name.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
    // The child needs write permission on the folder to create its temporary file and rename it,
    // hence the mode 0777 given to the folder above.
    const auto result =
        testing::run_unprivileged([&] { ::_exit(replace_with(name, "as nobody") == 0 ? 0 : 1); });
    if (result.output.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << result.output.substr(6);
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(name), "as nobody");
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    // The file belonged to user 0 just before, so 65534 is now the child's own id, not a kept
    // owner. The mode is still carried over.
    EXPECT_EQ(status.st_uid, 65534U);
    EXPECT_EQ(status.st_mode & 07777, 0666U);
}

TEST(AtomicFile, AHardLinkedFileIsReplacedUnderItsNameAlone) {
    const TempDir dir;
    const std::string name = dir.file("name");
    write_file(name, "old");
    std::filesystem::create_hard_link(name, dir.file("other-name"));
    ASSERT_EQ(replace_with(name, "new"), 0);
    EXPECT_EQ(read_file(name), "new");
    // The rename gives the name a new file, while the second link still leads to the old one;
    // writing in place would have changed both.
    EXPECT_EQ(read_file(dir.file("other-name")), "old");
}

TEST(AtomicFile, ASymbolicLinkIsFollowedAndTheTargetReplacedWhereItLives) {
    const TempDir dir;
    std::filesystem::create_directory(dir.file("store"));
    std::filesystem::create_directory(dir.file("links"));
    const std::string target = dir.file("store/records");
    write_file(target, "old");
    ::chmod(target.c_str(), 0640);
    // The relative text leads from the links folder to store/records, so begin must resolve it
    // from there and not from the working directory.
    std::filesystem::create_symlink("../store/records", dir.file("links/records"));

    AtomicFile atomic = AtomicFile::begin(dir.file("links/records").c_str());
    // The link's folder gains nothing: the temporary file sits beside the target, which keeps the
    // rename within one folder.
    EXPECT_EQ(names_in(dir.file("links")), std::vector<std::string>{"records"});
    EXPECT_EQ(names_in(dir.file("store")).size(), 2U);  // beside the target
    atomic.file().write("new", 3);
    ASSERT_EQ(atomic.commit(), 0);

    // A rename onto the link's own path would have put a regular file in its place and left the
    // target old.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("links/records")));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0640U);
    EXPECT_EQ(names_in(dir.file("store")), std::vector<std::string>{"records"});
}

#endif

}  // namespace
}  // namespace torvane
