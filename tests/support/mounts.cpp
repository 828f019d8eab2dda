/*
 * Mounts a tmpfs, or an ext4 image kept on one, for the life of an object, and takes it down in
 * reverse order. A mounting step that fails leaves its reason in skip_reason_ and ends the
 * constructor's work, and the destructors undo what was reached. The lock is a member of the tmpfs
 * object, so it is held from before the first mount until after the last unmount.
 */
#include "tests/support/mounts.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace torvane::testing {
namespace {

// Reads errno, so it must run before a close or another call can change it.
std::string reason(const char* step) {
    return std::string(step) + " failed (" + std::strerror(errno) + ")";
}

}  // namespace

MountLock::MountLock() : descriptor_(::open("/tmp/torvane-mount.lock", O_RDWR | O_CREAT, 0666)) {
    if (descriptor_ >= 0) {
        // The lock belongs to this open of the file, so a second MountLock in the same process
        // waits for the first too.
        while (::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

MountLock::~MountLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);  // releases the lock
    }
}

TmpfsMount::TmpfsMount(const std::string& path, const std::string& size) : path_(path) {
    std::filesystem::create_directories(path_);
    if (::geteuid() != 0) {
        skip_reason_ = "mounting needs root";
    } else if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
        skip_reason_ = reason("mounting a tmpfs");
    }
}

TmpfsMount::~TmpfsMount() {
    if (skip_reason_.empty()) {
        ::umount2(path_.c_str(), MNT_DETACH);
    }
}

Ext4OnLoop::Ext4OnLoop(const std::string& dir, const std::string& backing, int image_mib)
    : backing_(dir + "/backing", backing), mounted_at_(dir + "/mnt") {
    skip_reason_ = backing_.skip_reason();
    if (!skip_reason_.empty()) {
        return;
    }
    const std::string image = dir + "/backing/image";
    std::filesystem::create_directories(mounted_at_);
    const std::string mkfs = "PATH=$PATH:/usr/sbin:/sbin mkfs.ext4 -q -F '" + image + "' " +
                             std::to_string(image_mib) + "M >/dev/null 2>&1";
    if (std::system(mkfs.c_str()) != 0) {
        skip_reason_ = "mkfs.ext4 could not make the image";
        return;
    }
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int number = control < 0 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
    if (control >= 0) {
        ::close(control);
    }
    if (number < 0) {
        skip_reason_ = reason("finding a free loop device");
        return;
    }
    const std::string device = "/dev/loop" + std::to_string(number);
    loop_ = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    // The loop device keeps its own reference to the image, so the descriptor is closed on success
    // as well.
    if (loop_ < 0 || file < 0 || ::ioctl(loop_, LOOP_SET_FD, file) != 0) {
        skip_reason_ = reason("attaching the image to a loop device");
        if (file >= 0) {
            ::close(file);
        }
        return;
    }
    ::close(file);
    if (::mount(device.c_str(), mounted_at_.c_str(), "ext4", 0, "errors=continue") != 0) {
        skip_reason_ = reason("mounting the ext4 image");
        return;
    }
    mounted_ = true;
}

Ext4OnLoop::~Ext4OnLoop() {
    // Unmounting still writes through the loop device, so it comes before the detach; backing_ is
    // destroyed after this body. loop_ is tested apart from mounted_, so a failed mount still
    // detaches the device.
    if (mounted_) {
        ::umount2(mounted_at_.c_str(), 0);
    }
    if (loop_ >= 0) {
        ::ioctl(loop_, LOOP_CLR_FD, 0);
        ::close(loop_);
    }
}

}  // namespace torvane::testing
