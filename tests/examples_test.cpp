// The example programs as a user runs them, on bad arguments and on files that
// a careless copy would destroy or could never finish: the exit status, the
// message, and the type, identity and bytes of every file of the folder
// afterwards, whether it was written at all and whether it kept its holes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

using testing::pattern_bytes;
using testing::read_file;
using testing::write_file;

// The modification time every regular file of the fixture starts with: a
// file written since, even with the bytes it held, has another.
constexpr timespec kUnwritten{1000000000, 0};

// One entry of the folder as a user would check it.
struct Entry {
    std::string type;      ///< file, directory, link, device, FIFO
    std::string content;   ///< a file's bytes, a link's target, a device's numbers
    ino_t inode = 0;       ///< the same file, not a new one under the old name
    bool written = false;  ///< a file whose modification time has moved
    bool holes = false;    ///< a file that takes less room than its length

    bool operator==(const Entry& other) const {
        return type == other.type && content == other.content && inode == other.inode &&
               written == other.written && holes == other.holes;
    }
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.type << " #" << e.inode << " of " << e.content.size() << " bytes";
    if (e.type != "file") {
        *os << " \"" << e.content << "\"";
    }
    *os << (e.written ? ", written" : "") << (e.holes ? ", with holes" : "");
}

using Folder = std::map<std::string, Entry>;

Folder snapshot(const std::string& dir) {
    Folder folder;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        const std::string path = item.path().string();
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        Entry entry;
        entry.inode = st.st_ino;
        if (S_ISREG(st.st_mode)) {
            entry = {
                "file", read_file(path), st.st_ino,
                st.st_mtim.tv_sec != kUnwritten.tv_sec || st.st_mtim.tv_nsec != kUnwritten.tv_nsec,
                st.st_blocks * 512 < st.st_size};
        } else if (S_ISLNK(st.st_mode)) {
            entry = {"link", std::filesystem::read_symlink(path).string(), st.st_ino};
        } else if (S_ISDIR(st.st_mode)) {
            entry = {"directory", "", st.st_ino};
        } else if (S_ISCHR(st.st_mode)) {
            entry = {"device",
                     std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)),
                     st.st_ino};
        } else if (S_ISFIFO(st.st_mode)) {
            entry = {"FIFO", "", st.st_ino};
        } else {
            entry = {"other", "", st.st_ino};
        }
        folder[item.path().filename().string()] = entry;
    }
    return folder;
}

// Records of 16 bytes with a lower-case field at 7..14, and a 4-byte tail.
std::string records(bool upper) {
    std::string bytes;
    for (int i = 0; i < 5; ++i) {
        bytes += "00000" + std::to_string(i) + (upper ? ":ABCDEFGH\n" : ":abcdefgh\n");
    }
    return bytes + "tail";
}

// Records of 8 bytes out of order, and a 3-byte tail that stays last.
const std::string kUnsorted = "cccccc3\nbbbbbb2\naaaaaa1\nend";
const std::string kSorted = "aaaaaa1\nbbbbbb2\ncccccc3\nend";

const std::string kSource = pattern_bytes(10000);

// A file of 1 MiB that is a hole but for the records at 512 KiB, a multiple
// of every buffer's bufferfuls here.
constexpr off_t kSparseLength = off_t{1} << 20;
constexpr off_t kRecordsAt = kSparseLength / 2;

std::string sparse_bytes(bool upper) {
    std::string bytes(static_cast<std::size_t>(kSparseLength), '\0');
    const std::string at = records(upper);
    return bytes.replace(static_cast<std::size_t>(kRecordsAt), at.size(), at);
}

// A /proc file as the system gives it: its length reads as 0.
const char* const kProcFile = "/proc/version";

// What of the fixture could be made where the test runs.
struct Fixture {
    bool device = false;  ///< a device node
    bool sparse = false;  ///< a file with holes
};

// The folder each row starts from. The device, where one can be made, has the
// numbers of /dev/full: every write to it finds the medium full. Every regular
// file starts with the same old modification time.
Fixture make_fixture(const std::string& dir) {
    write_file(dir + "/src", kSource);
    write_file(dir + "/dst", "the old destination");
    write_file(dir + "/records", records(false));
    write_file(dir + "/unsorted", kUnsorted);
    std::filesystem::create_symlink("unsorted", dir + "/to_unsorted");
    std::filesystem::create_directory(dir + "/folder");
    std::filesystem::create_symlink("src", dir + "/to_src");
    std::filesystem::create_symlink("dst", dir + "/to_dst");
    std::filesystem::create_symlink("nowhere", dir + "/dangling");
    EXPECT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    Fixture made;
    made.sparse = testing::make_sparse_file(dir + "/sparse", kSparseLength);
    const std::string bytes = records(false);
    const int fd = ::open((dir + "/sparse").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), kRecordsAt),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    for (const char* file : {"src", "dst", "records", "unsorted", "sparse"}) {
        const timespec times[2] = {kUnwritten, kUnwritten};
        EXPECT_EQ(::utimensat(AT_FDCWD, (dir + "/" + file).c_str(), times, 0), 0) << file;
    }
    struct stat full {};
    made.device = ::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) &&
                  ::mknod((dir + "/device").c_str(), S_IFCHR | 0600, full.st_rdev) == 0;
    return made;
}

enum class Program { copy, update, sort };
enum class Setting {
    plain,
    output_full,
    size_limit,
    device,
    sparse,
    output_is_dst,      ///< standard output writes to dst, as `> dst` does
    both_are_dst,       ///< standard output and standard error write to dst
    output_on_records,  ///< standard output appends to records, as `>> records` does
    both_on_records,    ///< standard output and standard error append to records
    input_errors_shut,  ///< standard input and standard error closed, as `<&- 2>&-`
    output_shut         ///< standard output closed, as `>&-`
};

struct Row {
    const char* what;
    Program program;
    std::vector<std::string> args;
    int status;
    std::string message;                              ///< what standard error says; empty: nothing
    std::map<std::string, std::string> changed = {};  ///< files written, with their new bytes
    Setting setting = Setting::plain;
};

const char* const kCopyUsage = "usage: copy_records <source> <destination> <record-size>";
const char* const kUpdateUsage = "usage: update_in_place <file> <record-size>";
const char* const kSortUsage = "usage: sort_records <file> <record-size>";

std::vector<Row> rows() {
    std::vector<Row> table;
    for (const char* size :
         {"", "abc", "32abc", "-1", "1e3", " 32", "+32", "1000001", "99999999999999999999", "0"}) {
        table.push_back({"record size", Program::copy, {"src", "dst", size}, 2, kCopyUsage});
    }
    const std::vector<Row> more = {
        {"argument missing", Program::copy, {"src", "dst"}, 2, kCopyUsage},
        {"record size 0", Program::update, {"records", "0", "0", "0"}, 2, kUpdateUsage},
        {"size beyond range", Program::update, {"records", "32768", "0", "0"}, 2, kUpdateUsage},
        {"offset with a blank", Program::update, {"records", "16", " 7", "8"}, 2, kUpdateUsage},
        {"length with a suffix", Program::update, {"records", "16", "7", "4x"}, 2, kUpdateUsage},
        {"field past the record", Program::update, {"records", "16", "10", "8"}, 2, kUpdateUsage},
        {"offset past the record", Program::update, {"records", "16", "17", "0"}, 2, kUpdateUsage},
        {"empty field at the start writes nothing",
         Program::update,
         {"records", "16", "0", "0"},
         0,
         ""},
        {"empty field at the end writes nothing",
         Program::update,
         {"records", "16", "16", "0"},
         0,
         ""},
        {"field without lower case writes nothing",
         Program::update,
         {"records", "16", "0", "7"},
         0,
         ""},
        {"sparse file with nothing to change stays unwritten",
         Program::update,
         {"sparse", "16", "4", "3"},
         0,
         "",
         {},
         Setting::sparse},
        {"sparse file keeps its holes where nothing changed",
         Program::update,
         {"sparse", "16", "7", "8"},
         0,
         "",
         {{"sparse", sparse_bytes(true)}},
         Setting::sparse},
        {"update a FIFO",
         Program::update,
         {"fifo", "16", "7", "8"},
         1,
         "update_in_place: fifo: cannot update: a FIFO"},
        {"update a device",
         Program::update,
         {"device", "16", "7", "8"},
         1,
         "update_in_place: device: cannot update: not a regular file",
         {},
         Setting::device},
        {"update a directory",
         Program::update,
         {"folder", "16", "7", "8"},
         1,
         "update_in_place: folder: cannot update: not a regular file"},
        {"file missing",
         Program::update,
         {"nosuch", "16", "7", "8"},
         1,
         "nosuch: cannot open: No such file or directory"},
        {"link to nothing",
         Program::update,
         {"dangling", "16", "7", "8"},
         1,
         "dangling: cannot open: No such file or directory"},
        {"source missing",
         Program::copy,
         {"nosuch", "dst", "32"},
         1,
         "nosuch: cannot read: No such file or directory"},
        {"source a directory", Program::copy, {"folder", "dst", "32"}, 1, "folder: cannot read"},
        {"source a FIFO",
         Program::copy,
         {"fifo", "dst", "32"},
         1,
         "copy_records: fifo: cannot read: a FIFO"},
        {"source a device",
         Program::copy,
         {"device", "dst", "32"},
         1,
         "copy_records: device: cannot read: not a regular file",
         {},
         Setting::device},
        {"destination a FIFO",
         Program::copy,
         {"src", "fifo", "32"},
         1,
         "copy_records: fifo: cannot write: a FIFO"},
        {"source a /proc file",
         Program::copy,
         {kProcFile, "dst", "32"},
         0,
         "",
         {{"dst", read_file(kProcFile)}}},
        {"sparse source",
         Program::copy,
         {"sparse", "dst", "32"},
         0,
         "",
         {{"dst", sparse_bytes(false)}},
         Setting::sparse},
        {"same file", Program::copy, {"src", "src", "32"}, 1, "src and src are the same file"},
        {"same file by a link",
         Program::copy,
         {"src", "to_src", "32"},
         1,
         "src and to_src are the same file"},
        {"destination a link", Program::copy, {"src", "to_dst", "32"}, 0, "", {{"dst", kSource}}},
        {"destination a device",
         Program::copy,
         {"src", "device", "32"},
         1,
         "device: write failed: medium full: No space left on device\n"
         "copy_records: device: the destination is incomplete",
         {},
         Setting::device},
        {"size limit part-way",
         Program::copy,
         {"src", "dst", "32"},
         1,
         "dst: write failed: medium full: File too large\n"
         "copy_records: dst: the destination is incomplete",
         {{"dst", kSource.substr(0, 5000)}},
         Setting::size_limit},
        {"report to a full medium",
         Program::copy,
         {"src", "dst", "32"},
         1,
         "standard output: write failed: No space left on device",
         {{"dst", kSource}},
         Setting::output_full},
        // The report would overwrite the copy's first bytes: it goes to
        // standard error, and with nowhere else to go the copy is refused.
        {"destination standard output, itself a file",
         Program::copy,
         {"src", "/dev/stdout", "32"},
         0,
         "copied 312 records of 32 bytes and a last record of 16 bytes",
         {{"dst", kSource}},
         Setting::output_is_dst},
        {"destination the file both streams write to",
         Program::copy,
         {"src", "dst", "32"},
         1,
         "copy_records: dst: cannot write: standard output and standard error write to it",
         {{"dst",
           "copy_records: dst: cannot write: standard output and standard error write to "
           "it\n"}},
         Setting::both_are_dst},
        {"destination a link to nothing",
         Program::copy,
         {"src", "dangling", "32"},
         1,
         "copy_records: dangling: not writing through dangling symlink"},
        // A closed descriptor goes to the null device before any file is
        // opened: no file of the user's is given 0, 1 or 2.
        {"standard input and error closed, the source failing",
         Program::copy,
         {"/proc/self/mem", "dst", "32"},
         1,
         "",
         {{"dst", ""}},
         Setting::input_errors_shut},
        {"update with standard output closed",
         Program::update,
         {"records", "16", "7", "8"},
         1,
         "standard output: write failed: Bad file descriptor",
         {{"records", records(true)}},
         Setting::output_shut},
        {"update reporting into its own file",
         Program::update,
         {"records", "16", "7", "8"},
         0,
         "upper-cased 40 letters in 5 records, left a last record of 4 bytes as it was\n"
         "first field now \"ABCDEFGH\"",
         {{"records", records(true)}},
         Setting::output_on_records},
        {"update whose both streams write to its file",
         Program::update,
         {"records", "16", "7", "8"},
         1,
         "",
         {{"records", records(false) +
                          "update_in_place: records: cannot update: standard output and "
                          "standard error write to it\n"}},
         Setting::both_on_records},
        {"update report to a full medium",
         Program::update,
         {"records", "16", "7", "8"},
         1,
         "standard output: write failed",
         {{"records", records(true)}},
         Setting::output_full},
    };
    table.insert(table.end(), more.begin(), more.end());
    // sort_records writes a new file and renames it over the old: a changed
    // file is a new inode, and a failure leaves the old one exactly.
    const std::vector<Row> sorting = {
        {"sort size 0", Program::sort, {"unsorted", "0"}, 2, kSortUsage},
        {"sort size with a suffix", Program::sort, {"unsorted", "8k"}, 2, kSortUsage},
        {"sort argument missing", Program::sort, {"unsorted"}, 2, kSortUsage},
        {"sort records", Program::sort, {"unsorted", "8"}, 0, "", {{"unsorted", kSorted}}},
        {"sort through a link, where the file lives",
         Program::sort,
         {"to_unsorted", "8"},
         0,
         "",
         {{"unsorted", kSorted}}},
        {"sort records already in order",
         Program::sort,
         {"records", "16"},
         0,
         "",
         {{"records", records(false)}}},
        {"sort reporting into its own file",
         Program::sort,
         {"records", "16"},
         0,
         "sorted 5 records of 16 bytes, kept a last record of 4 bytes at the end",
         {{"records", records(false)}},
         Setting::output_on_records},
        {"sort a FIFO", Program::sort, {"fifo", "8"}, 1, "sort_records: fifo: cannot sort: a FIFO"},
        {"sort a device",
         Program::sort,
         {"device", "8"},
         1,
         "sort_records: device: cannot sort: not a regular file",
         {},
         Setting::device},
        {"sort a directory",
         Program::sort,
         {"folder", "8"},
         1,
         "sort_records: folder: cannot sort: not a regular file"},
        {"sort a missing file",
         Program::sort,
         {"nosuch", "8"},
         1,
         "sort_records: nosuch: cannot read: No such file or directory"},
        {"sort a link to nothing",
         Program::sort,
         {"dangling", "8"},
         1,
         "sort_records: dangling: cannot read: No such file or directory"},
        {"sort under a size limit leaves the file as it was",
         Program::sort,
         {"src", "32"},
         1,
         "sort_records: src: write failed, the file is as it was: File too large",
         {},
         Setting::size_limit},
        {"sort report to a full medium",
         Program::sort,
         {"unsorted", "8"},
         1,
         "standard output: write failed",
         {{"unsorted", kSorted}},
         Setting::output_full},
    };
    table.insert(table.end(), sorting.begin(), sorting.end());
    return table;
}

// A program that waits, on a FIFO's open or an endless file, ends by SIGALRM
// (the alarm outlives the exec) instead of holding up the test.
void stop_a_hang() {
    ::alarm(30);
}

// Opens `path` in place of descriptor `stream`, as a shell's redirection does.
void redirect_to(const char* path, int flags, int stream) {
    const int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0 || ::dup2(fd, stream) != stream) {
        std::_Exit(125);
    }
    ::close(fd);
}

// Standard output (and with `errors_too` standard error) appended to records.
void append_to_records(bool errors_too) {
    stop_a_hang();
    redirect_to("records", O_WRONLY | O_APPEND, STDOUT_FILENO);
    if (errors_too && ::dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO) {
        std::_Exit(125);
    }
}

void limit_file_size() {
    stop_a_hang();
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{5000, 5000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::_Exit(125);
    }
}

// The built example programs, in the folder that TORVANE_EXAMPLES names.
class Examples : public ::testing::Test {
protected:
    void SetUp() override {
        const char* built = std::getenv("TORVANE_EXAMPLES");
        ASSERT_TRUE(built != nullptr && *built != '\0') << "TORVANE_EXAMPLES names their folder";
        folder_ = built;
    }
    std::string program(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
};

TEST_F(Examples, BadInputLeavesEveryFileAsItWasOrAsPromised) {
    for (const Row& row : rows()) {
        const std::string name = row.program == Program::copy     ? "copy_records"
                                 : row.program == Program::update ? "update_in_place"
                                                                  : "sort_records";
        std::string args;
        for (const std::string& arg : row.args) {
            args += " '" + arg + "'";
        }
        SCOPED_TRACE(std::string(row.what) + ": " + name + args);

        testing::TempDir root(false);
        const std::string work = root.file("work");
        std::filesystem::create_directory(work);
        const Fixture made = make_fixture(work);
        if (!made.device && row.setting == Setting::device) {
            std::printf("[ SKIPPED  ] %s: no device node can be made here\n", row.what);
            continue;
        }
        if (!made.sparse && row.setting == Setting::sparse) {
            std::printf("[ SKIPPED  ] %s: $TMPDIR keeps no sparse file\n", row.what);
            continue;
        }
        Folder expected = snapshot(work);
        for (const auto& [file, bytes] : row.changed) {
            expected[file].content = bytes;
            expected[file].written = true;
        }

        testing::ProgramSetup setup;
        setup.errors = root.file("errors");
        setup.before_exec = stop_a_hang;
        if (row.setting == Setting::output_full) {
            setup.output = "/dev/full";
        } else if (row.setting == Setting::output_is_dst) {
            setup.output = "dst";
        } else if (row.setting == Setting::both_are_dst) {
            setup.output = "dst";
            setup.errors = work + "/dst";
        } else if (row.setting == Setting::size_limit) {
            setup.before_exec = limit_file_size;
        } else if (row.setting == Setting::output_on_records ||
                   row.setting == Setting::both_on_records) {
            const bool both = row.setting == Setting::both_on_records;
            setup.before_exec = [both] { append_to_records(both); };
        } else if (row.setting == Setting::input_errors_shut) {
            setup.before_exec = [] {
                stop_a_hang();
                ::close(STDIN_FILENO);
                ::close(STDERR_FILENO);
            };
        } else if (row.setting == Setting::output_shut) {
            setup.before_exec = [] {
                stop_a_hang();
                ::close(STDOUT_FILENO);
            };
        }
        const testing::ChildResult result =
            testing::run_program(program(name), row.args, work, setup);

        EXPECT_EQ(result.status, row.status);
        const std::string errors = read_file(setup.errors);
        if (row.message.empty()) {
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_NE(errors.find(row.message), std::string::npos) << "standard error: " << errors;
        }
        Folder after = snapshot(work);
        if (row.program == Program::sort) {
            for (const auto& [file, bytes] : row.changed) {
                EXPECT_NE(after[file].inode, expected[file].inode) << file << " is a new file";
                expected[file].inode = after[file].inode;
            }
        }
        EXPECT_EQ(after, expected);
    }
}

// line_filter: what each row's shell would set up as standard input and
// output (in the work folder, which holds "in" and "log"), then the status,
// the message, what reached standard output and the log afterwards.
struct FilterRow {
    const char* what;
    std::vector<std::string> args;
    void (*streams)();
    int status;
    std::string output;   ///< standard output when it is the captured pipe
    std::string message;  ///< what standard error says; empty: nothing
    std::string log = "old line\n";
};

const std::string kLongLine = std::string(100000, 'x') + " ab\n";
const std::string kFilterInput = "xab\nno\n" + kLongLine + "nothing\nab end";

std::vector<FilterRow> filter_rows() {
    return {
        {"keeps the lines that hold the text",
         {"ab"},
         [] { redirect_to("in", O_RDONLY, 0); },
         0,
         "xab\n" + kLongLine + "ab end",
         ""},
        {"an empty text keeps every line",
         {""},
         [] { redirect_to("in", O_RDONLY, 0); },
         0,
         kFilterInput,
         ""},
        {"no text", {}, [] { redirect_to("in", O_RDONLY, 0); }, 2, "", "usage: line_filter <text>"},
        {"two texts",
         {"a", "b"},
         [] { redirect_to("in", O_RDONLY, 0); },
         2,
         "",
         "usage: line_filter <text>"},
        {"output appended with >>",
         {"ab"},
         [] {
             redirect_to("in", O_RDONLY, 0);
             redirect_to("log", O_WRONLY | O_APPEND, 1);
         },
         0,
         "",
         "",
         "old line\nxab\n" + kLongLine + "ab end"},
        // As `(read -r first; line_filter ab) < in`: the shell's read took a line.
        {"reads on where the shell left off",
         {"ab"},
         [] {
             redirect_to("in", O_RDONLY, 0);
             char byte = 0;
             while (::read(0, &byte, 1) == 1 && byte != '\n') {
             }
         },
         0,
         kLongLine + "ab end",
         ""},
        {"standard output closed",
         {"ab"},
         [] {
             redirect_to("in", O_RDONLY, 0);
             ::close(1);
         },
         1,
         "",
         "line_filter: standard output: cannot write: Bad file descriptor"},
        {"standard input closed",
         {"ab"},
         [] { ::close(0); },
         1,
         "",
         "line_filter: standard input: cannot read: Bad file descriptor"},
        {"standard output a full medium",
         {"ab"},
         [] {
             redirect_to("in", O_RDONLY, 0);
             redirect_to("/dev/full", O_WRONLY, 1);
         },
         1,
         "",
         "line_filter: standard output: write failed: No space left on device"},
        {"standard input a folder",
         {"ab"},
         [] { redirect_to(".", O_RDONLY, 0); },
         1,
         "",
         "line_filter: standard input: read failed: Is a directory"},
        {"standard input is standard output",
         {"line"},
         [] {
             redirect_to("log", O_RDONLY, 0);
             redirect_to("log", O_WRONLY | O_APPEND, 1);
         },
         1,
         "",
         "line_filter: standard output: cannot write: the same file as standard input"},
    };
}

TEST_F(Examples, LineFilterTreatsItsStreamsAsAShellSetsThem) {
    for (const FilterRow& row : filter_rows()) {
        SCOPED_TRACE(row.what);
        testing::TempDir root(false);
        const std::string work = root.file("work");
        std::filesystem::create_directory(work);
        write_file(work + "/in", kFilterInput);
        write_file(work + "/log", "old line\n");
        testing::ProgramSetup setup;
        setup.errors = root.file("errors");
        setup.before_exec = row.streams;
        const testing::ChildResult result =
            testing::run_program(program("line_filter"), row.args, work, setup);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.output, row.output);
        const std::string errors = read_file(setup.errors);
        if (row.message.empty()) {
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_NE(errors.find(row.message), std::string::npos) << "standard error: " << errors;
        }
        EXPECT_EQ(read_file(work + "/log"), row.log);
        EXPECT_EQ(read_file(work + "/in"), kFilterInput);
    }
}

// Standard output a terminal (a pseudo-terminal here): each line found comes
// out before the next is read. Standard input is a pipe that stays open until
// the line has shown, so a filter that waited for a full buffer would show
// nothing before the 5 seconds run out.
TEST_F(Examples, LineFilterOnATerminalSendsEachLineAtOnce) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    const std::string device = ::ptsname(terminal);
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const std::string filter = program("line_filter");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        stop_a_hang();
        const int screen = ::open(device.c_str(), O_WRONLY | O_NOCTTY);
        if (screen < 0 || ::dup2(input[0], 0) != 0 || ::dup2(screen, 1) != 1) {
            std::_Exit(125);
        }
        ::close(input[1]);
        // A cross build's program runs through the emulator, as run_program runs it.
        const char* emulator = std::getenv("TORVANE_EMULATOR");
        if (emulator != nullptr && *emulator != '\0') {
            ::execl(emulator, emulator, filter.c_str(), "ab", static_cast<char*>(nullptr));
        } else {
            ::execl(filter.c_str(), filter.c_str(), "ab", static_cast<char*>(nullptr));
        }
        std::_Exit(127);
    }
    ::close(input[0]);
    ASSERT_EQ(::write(input[1], "no\nab first\n", 12), 12);
    std::string shown;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shown.find("ab first") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        pollfd ready{terminal, POLLIN, 0};
        char chunk[256];
        if (::poll(&ready, 1, 50) > 0) {
            const ssize_t got = ::read(terminal, chunk, sizeof chunk);
            if (got > 0) {
                shown.append(chunk, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(input[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(terminal);
    EXPECT_NE(shown.find("ab first"), std::string::npos) << "the line waited for the end of input";
    EXPECT_EQ(shown.find("no"), std::string::npos);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A source past 2 GiB, beyond the 32-bit positions (sparse, so it takes no
// room), is measured and copied whole; the copy goes to a device, so that
// nothing of that size is written.
TEST_F(Examples, CopyRecordsCopiesAFileBeyond2GiB) {
    testing::TempDir root(false);
    const std::string work = root.file("work");
    std::filesystem::create_directory(work);
    constexpr int64_t kLength = (int64_t{1} << 31) + 10;  // 2 GiB and a short last record
    if (!testing::make_sparse_file(work + "/big", kLength)) {
        GTEST_SKIP() << "the file system of $TMPDIR keeps no sparse file of 2 GiB";
    }
    const testing::ChildResult result =
        testing::run_program(program("copy_records"), {"big", "/dev/null", "65536"}, work);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "copied 32768 records of 65536 bytes and a last record of 10 bytes\n");
}

}  // namespace
}  // namespace torvane
