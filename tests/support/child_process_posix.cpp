/*
 * Forks a child, runs a callable in it and gives the parent its piped output and exit status. The
 * callers differ only in the callable they hand to spawn: a plain body, one run after dropping
 * root, or one that ends in execv. The parent then stays in collect until the child is gone.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace torvane::testing {
namespace {

// Reads to the end of the pipe before waiting; the other way round, a child that fills the pipe
// would block on its write and never exit.
ChildResult collect(pid_t pid, int read_end) {
    ChildResult result{0, {}};
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(read_end, chunk, sizeof chunk);
        if (got > 0) {
            result.output.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(read_end);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 gives 3; death by SIGKILL gives -9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

ChildResult spawn(const std::function<void()>& in_child) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Text still buffered here would be copied by fork and could be printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        in_child();
        // _Exit skips the stdio flush, so buffered output would be lost without this.
        std::fflush(stdout);
        std::_Exit(0);
    }
    ::close(fds[1]);
    // With the parent's write end closed, the read ends once no child process holds the pipe.
    return collect(pid, fds[0]);
}

// Puts a file in place of one of the child's standard streams.
void redirect(const std::string& path, int stream) {
    if (path.empty()) {
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, stream) < 0) {
        std::_Exit(126);
    }
    ::close(fd);
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body) {
    return spawn(body);
}

ChildResult run_unprivileged(const std::function<void()>& body) {
    return spawn([&] {
        constexpr uid_t kNobody = 65534;
        // Groups go first: after setuid the process may no longer change them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            std::printf("skip: root cannot become an unprivileged user here (%s)",
                        std::strerror(errno));
            return;
        }
        body();
    });
}

ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& dir, const ProgramSetup& setup) {
    // A cross build's programs run through the emulator that runs the tests;
    // the machine's own tools run as they are.
    const char* emulator = setup.host_program ? nullptr : std::getenv("TORVANE_EMULATOR");
    // Borrows the strings' storage, which outlives the fork because spawn returns only after the
    // child ends.
    std::vector<char*> argv;
    if (emulator != nullptr && *emulator != '\0') {
        argv.push_back(const_cast<char*>(emulator));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return spawn([&] {
        if (::chdir(dir.c_str()) != 0) {
            std::_Exit(126);
        }
        // Follows chdir, so relative paths land in `dir`.
        redirect(setup.output, STDOUT_FILENO);
        redirect(setup.errors, STDERR_FILENO);
        if (setup.before_exec) {
            setup.before_exec();
        }
        ::execv(argv[0], argv.data());
        // Reached only when execv fails; 126 means the setup failed earlier.
        std::_Exit(127);
    });
}

std::string console_text(const std::string& text) {
    return text;
}

}  // namespace torvane::testing
