/*
 * Builds a tmpfs, and on request an ext4 image on a loop device over it, by filling in one
 * ScratchMount step by step. A step that fails leaves its reason in why_ and no path, and the
 * half-built object is returned as it stands, so that its destructor undoes whatever was reached.
 * The ext4 builder starts from the tmpfs builder's result, so both share the lock, the root folder
 * and the teardown.
 */
#include "tests/support/scratch_mount.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace torvane::testing {
namespace {

// A command's first line of output; false when it failed.
bool run(const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::array<char, 256> line{};
    output->clear();
    if (std::fgets(line.data(), line.size(), pipe) != nullptr) {
        *output = line.data();
        while (!output->empty() && output->back() == '\n') {
            output->pop_back();
        }
    }
    return ::pclose(pipe) == 0;
}

std::string fresh_root() {
    // mkdtemp writes the chosen name over the X's in place, so path itself becomes the result; an
    // empty string means no folder was made.
    std::string path = (std::filesystem::temp_directory_path() / "torvane-mount-XXXXXX").string();
    return ::mkdtemp(path.data()) == nullptr ? std::string() : path;
}

}  // namespace

ScratchMount ScratchMount::tmpfs(const std::string& size) {
    ScratchMount mount;
    if (::geteuid() != 0) {
        mount.why_ = "mounting needs root";
        return mount;
    }
    mount.lock_ = ::open("/tmp/torvane-mount.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Waits until the present holder closes its descriptor. The lock belongs to this one open, so
    // a second mount made in the same thread while the first lives would wait for ever.
    if (mount.lock_ < 0 || ::flock(mount.lock_, LOCK_EX) != 0) {
        mount.why_ = "no mount lock";
        return mount;
    }
    mount.root_ = fresh_root();
    mount.path_ = mount.root_ + "/mnt";
    // The empty root is tested first, since path_ would then be /mnt, outside any fresh folder.
    if (mount.root_.empty() || ::mkdir(mount.path_.c_str(), 0755) != 0 ||
        ::mount("tmpfs", mount.path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
        mount.why_ = std::string("no tmpfs can be mounted here (") + std::strerror(errno) + ")";
        mount.path_.clear();
    }
    return mount;
}

ScratchMount ScratchMount::ext4_over_tmpfs(int image_mib, const std::string& backing) {
    ScratchMount mount = tmpfs(backing);
    if (!mount.why_.empty()) {
        return mount;
    }
    mount.backing_ = mount.path_;
    mount.path_ = mount.root_ + "/ext4";
    const std::string image = mount.backing_ + "/image";
    std::string output;
    if (::mkdir(mount.path_.c_str(), 0755) != 0 ||
        !run("truncate -s " + std::to_string(image_mib) + "M " + image, &output) ||
        !run("mkfs.ext4 -q -F " + image, &output) ||
        !run("losetup --find --show " + image, &output)) {
        mount.why_ = "no ext4 image on a loop device can be made here";
        mount.path_.clear();
        return mount;
    }
    // Stored before the mount is tried, so that a failed mount still gets its device detached.
    mount.loop_ = output;
    if (::mount(mount.loop_.c_str(), mount.path_.c_str(), "ext4", 0, "errors=continue") != 0) {
        mount.why_ = std::string("the ext4 image cannot be mounted (") + std::strerror(errno) + ")";
        mount.path_.clear();
    }
    return mount;
}

ScratchMount::ScratchMount(ScratchMount&& other) noexcept
    : lock_(other.lock_),
      root_(std::move(other.root_)),
      backing_(std::move(other.backing_)),
      loop_(std::move(other.loop_)),
      path_(std::move(other.path_)),
      why_(std::move(other.why_)) {
    // Without this the destructor of the moved-from object could unmount what the new owner holds.
    other.lock_ = -1;
    other.root_.clear();
    other.backing_.clear();
    other.loop_.clear();
    other.path_.clear();
}

ScratchMount::~ScratchMount() {
    unmount();
}

// Undoes the layers from the top: a mounted ext4 keeps the loop device busy, the device keeps the
// image on the tmpfs open, and the folder goes once both are unmounted. Unmounting a layer that
// was never made fails, and that result is ignored.
void ScratchMount::unmount() {
    if (!root_.empty()) {
        const std::string ext4 = root_ + "/ext4";
        const std::string mnt = root_ + "/mnt";
        ::umount2(ext4.c_str(), 0);
        if (!loop_.empty()) {
            std::string ignored;
            run("losetup -d " + loop_, &ignored);
        }
        ::umount2(mnt.c_str(), MNT_DETACH);
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    if (lock_ >= 0) {
        ::close(lock_);  // releases the lock
    }
}

}  // namespace torvane::testing
