#pragma once

// File systems that a test mounts to make a fault real: a tmpfs that fills,
// and an ext4 image on a loop device whose backing file lies on such a tmpfs,
// so that the write-back itself fails. Linux only; root only.

#include <string>

namespace torvane::testing {

/// Holds the lock that every test which mounts takes around mount..umount
/// (flock on /tmp/torvane-mount.lock), so that tests running at the same
/// time on this machine do not see each other's mounts come and go.
class MountLock {
public:
    MountLock();
    ~MountLock();
    MountLock(const MountLock&) = delete;
    MountLock& operator=(const MountLock&) = delete;

private:
    int descriptor_;
};

/// A tmpfs of `size` (a mount option: "64k", "8m") at `path`, made as a
/// folder; unmounted at the end. Empty skip_reason() when mounted.
class TmpfsMount {
public:
    TmpfsMount(const std::string& path, const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    const std::string& skip_reason() const { return skip_reason_; }

private:
    MountLock lock_;
    std::string path_;
    std::string skip_reason_;
};

/// An ext4 file system of `image_mib` MiB, mounted with errors=continue at
/// `dir`/mnt, on a loop device backed by an image on a tmpfs of `backing` at
/// `dir`/backing: data beyond the tmpfs's room fails at write-back. Unmounted
/// and detached at the end. Empty skip_reason() when mounted.
class Ext4OnLoop {
public:
    Ext4OnLoop(const std::string& dir, const std::string& backing, int image_mib);
    ~Ext4OnLoop();
    Ext4OnLoop(const Ext4OnLoop&) = delete;
    Ext4OnLoop& operator=(const Ext4OnLoop&) = delete;

    const std::string& skip_reason() const { return skip_reason_; }
    /// Where the ext4 file system is mounted.
    const std::string& path() const { return mounted_at_; }

private:
    TmpfsMount backing_;
    std::string mounted_at_;
    int loop_ = -1;
    bool mounted_ = false;
    std::string skip_reason_;
};

}  // namespace torvane::testing
