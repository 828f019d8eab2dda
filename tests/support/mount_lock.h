#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace torvane::testing {

/// Held from before a test mounts a file system until after it is unmounted:
/// an exclusive flock on /tmp/torvane-mount.lock, which every test program
/// (and any other checkout on the machine) that mounts takes too, so that no
/// two mount at once. Without the lock file the test goes on unserialised.
class MountLock {
public:
    MountLock() : fd_(::open("/tmp/torvane-mount.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0) {
            }
        }
    }
    ~MountLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }
    MountLock(const MountLock&) = delete;
    MountLock& operator=(const MountLock&) = delete;

private:
    int fd_;
};

}  // namespace torvane::testing
