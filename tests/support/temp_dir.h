#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace torvane::testing {

/// A fresh folder in the system's temporary folder ($TMPDIR, %TMP%), removed
/// with its contents at the end. With `enter`, the process works inside it
/// until then.
class TempDir {
public:
    explicit TempDir(bool enter = true);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The folder's path, UTF-8 like every path the library takes.
    const std::string& path() const { return path_; }
    /// The path of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::filesystem::path previous_;
};

/// A UTF-8 path as the standard library takes it on every platform.
std::filesystem::path fs_path(const std::string& path);

/// Whole-file helpers for fixtures and checks; paths are UTF-8.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
/// Every name in the folder, sorted, so that a file left behind shows.
std::vector<std::string> names_in(const std::string& folder);
/// Makes `path` a file of `length` bytes that takes no room on disk (its bytes
/// read as zeros). False when the file system cannot keep it sparse.
bool make_sparse_file(const std::string& path, int64_t length);
/// `n` bytes in which every 4-byte group differs from its neighbours, so a
/// misplaced stretch shows.
std::string pattern_bytes(std::size_t n, unsigned seed = 1);

}  // namespace torvane::testing
