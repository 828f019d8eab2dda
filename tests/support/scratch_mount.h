#pragma once

#include <string>

namespace torvane::testing {

/// A small file system mounted for one test (POSIX, root only): a tmpfs of a
/// given size, or an ext4 image on a loop device whose backing file lies on a
/// tmpfs smaller than the image, so that the write-back fails for real and a
/// sync reports it. Mounts by every test program hold the lock
/// /tmp/torvane-mount.lock from mount to unmount; the destructor unmounts,
/// detaches the loop device and removes the folders.
class ScratchMount {
public:
    /// A tmpfs of `size` ("64k") in a fresh folder.
    static ScratchMount tmpfs(const std::string& size);
    /// An ext4 image of `image_mib` MiB (errors=continue) over a tmpfs of
    /// `backing` ("8m").
    static ScratchMount ext4_over_tmpfs(int image_mib, const std::string& backing);

    ~ScratchMount();
    ScratchMount(ScratchMount&& other) noexcept;
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ScratchMount& operator=(ScratchMount&&) = delete;

    /// Empty when mounted; otherwise why not, for GTEST_SKIP.
    const std::string& skipped() const { return why_; }
    /// The mounted folder.
    const std::string& path() const { return path_; }

private:
    ScratchMount() = default;
    void unmount();

    int lock_ = -1;
    std::string root_;     ///< the fresh folder holding the mounts
    std::string backing_;  ///< the tmpfs under the image, when there is one
    std::string loop_;     ///< the loop device, when there is one
    std::string path_;
    std::string why_;
};

}  // namespace torvane::testing
