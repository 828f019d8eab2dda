// Stands between the program and the C library's file calls (the program links
// with --wrap for each, tests/CMakeLists.txt) and writes each call down while a
// step is watched. Every call still reaches the system.

#include "tests/support/syscall_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// Null except while syscalls_of is at work. It is one plain pointer for the whole process, so a
// step should make its file calls from one thread.
std::vector<std::string>* watched = nullptr;

// The wrappers call this before the real function, so a call that fails is listed too, and the
// errno its caller sees is the one the real function left.
void note(std::string call) {
    if (watched != nullptr) {
        watched->push_back(std::move(call));
    }
}

// n is the size asked for, not the result: a read of 4096 bytes at the end of a file returns 0 and
// still shows as "read(4096)".
std::string sized(const char* name, size_t n) {
    return std::string(name) + "(" + std::to_string(n) + ")";
}

std::string moved(off64_t offset, int whence) {
    static const char* const kNames[] = {"SEEK_SET", "SEEK_CUR", "SEEK_END"};
    // The range check keeps whence inside the three names; another value is printed as a number,
    // so offset 0 with whence 3 gives "lseek(0, 3)".
    const std::string to = whence >= 0 && whence <= 2 ? kNames[whence] : std::to_string(whence);
    return "lseek(" + std::to_string(offset) + ", " + to + ")";
}

}  // namespace

extern "C" {

// With --wrap the linker sends the program's calls of open to __wrap_open and binds __real_open to
// the library's own. It matches plain symbol names, hence the C linkage, and these signatures must
// be kept equal to the library's by hand. Calls made inside a shared library are not redirected.
int __real_open(const char* path, int flags, ...);
int __real_close(int fd);
ssize_t __real_read(int fd, void* buffer, size_t n);
ssize_t __real_write(int fd, const void* buffer, size_t n);
ssize_t __real_pread(int fd, void* buffer, size_t n, off_t at);
ssize_t __real_pwrite(int fd, const void* buffer, size_t n, off_t at);
off_t __real_lseek(int fd, off_t offset, int whence);
off64_t __real_lseek64(int fd, off64_t offset, int whence);
int __real_fstat(int fd, struct stat* st);
int __real_access(const char* path, int mode);
int __real_unlink(const char* path);
int __real_fsync(int fd);
int __real_stat(const char* path, struct stat* st);
int __real_lstat(const char* path, struct stat* st);
int __real_fchmod(int fd, mode_t mode);
int __real_fchown(int fd, uid_t owner, gid_t group);
int __real_rename(const char* from, const char* to);
char* __real_realpath(const char* path, char* resolved);

// The mode argument is there only when a file may be created.
int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    note("open");
    return __real_open(path, flags, mode);
}
int __wrap_close(int fd) {
    note("close");
    return __real_close(fd);
}
ssize_t __wrap_read(int fd, void* buffer, size_t n) {
    note(sized("read", n));
    return __real_read(fd, buffer, n);
}
ssize_t __wrap_write(int fd, const void* buffer, size_t n) {
    note(sized("write", n));
    return __real_write(fd, buffer, n);
}
ssize_t __wrap_pread(int fd, void* buffer, size_t n, off_t at) {
    // The offset is left out of the text, so reads of equal size at different places look the
    // same.
    note(sized("pread", n));
    return __real_pread(fd, buffer, n, at);
}
ssize_t __wrap_pwrite(int fd, const void* buffer, size_t n, off_t at) {
    note(sized("pwrite", n));
    return __real_pwrite(fd, buffer, n, at);
}
off_t __wrap_lseek(int fd, off_t offset, int whence) {
    note(moved(offset, whence));
    return __real_lseek(fd, offset, whence);
}
off64_t __wrap_lseek64(int fd, off64_t offset, int whence) {
    // Gives the same text as lseek, so an expected list does not depend on which of the two the
    // program calls.
    note(moved(offset, whence));
    return __real_lseek64(fd, offset, whence);
}
int __wrap_fstat(int fd, struct stat* st) {
    note("fstat");
    return __real_fstat(fd, st);
}
int __wrap_access(const char* path, int mode) {
    note("access");
    return __real_access(path, mode);
}
int __wrap_unlink(const char* path) {
    note("unlink");
    return __real_unlink(path);
}
int __wrap_fsync(int fd) {
    note("fsync");
    return __real_fsync(fd);
}
int __wrap_stat(const char* path, struct stat* st) {
    note("stat");
    return __real_stat(path, st);
}
int __wrap_lstat(const char* path, struct stat* st) {
    note("lstat");
    return __real_lstat(path, st);
}
int __wrap_fchmod(int fd, mode_t mode) {
    note("fchmod");
    return __real_fchmod(fd, mode);
}
int __wrap_fchown(int fd, uid_t owner, gid_t group) {
    note("fchown");
    return __real_fchown(fd, owner, group);
}
int __wrap_rename(const char* from, const char* to) {
    note("rename");
    return __real_rename(from, to);
}
// The C library's links are followed inside it, out of this file's sight.
char* __wrap_realpath(const char* path, char* resolved) {
    note("realpath");
    return __real_realpath(path, resolved);
}

}  // extern "C"

namespace torvane::testing {

// Must not be called from within a step: the inner call would take over the watch and end it, and
// the rest of the outer step would go unrecorded.
std::vector<std::string> syscalls_of(const std::function<void()>& step) {
    std::vector<std::string> calls;
    struct Watch {
        explicit Watch(std::vector<std::string>* into) { watched = into; }
        // Runs when the step throws as well, so the pointer never outlives the list, which is
        // declared first and destroyed last.
        ~Watch() { watched = nullptr; }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
    } watch(&calls);
    // A call this file makes itself must show, or the program is not wrapped.
    static const bool wrapped = [] {
        ::lseek(-1, 0, SEEK_CUR);
        // Descriptor -1 makes the probe fail without moving any file, yet a wrapped call is noted
        // before it fails. The answer is worked out once per process.
        return !watched->empty();
    }();
    if (!wrapped) {
        throw std::logic_error("the file calls are not wrapped: link with torvane_syscall_log");
    }
    // On the first use the list still holds the probe's "lseek(0, SEEK_CUR)", which is no part of
    // the step.
    calls.clear();
    step();
    return calls;
}

}  // namespace torvane::testing
