/*
 * Gives tests a throwaway folder and small helpers to fill and inspect it. TempDir claims a new
 * folder, may move the process into it, and on destruction goes back and deletes it. Setting up
 * throws when it fails, while cleaning up ignores errors, since it runs in a destructor.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace torvane::testing {

namespace fs = std::filesystem;

TempDir::TempDir(bool enter) {
    const fs::path base = fs::temp_directory_path();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; path_.empty(); ++attempt) {
        // Attempts 0 to 99 each try one random name; the hundred and first turn gives up.
        if (attempt == 100) {
            throw std::runtime_error("no fresh folder in " + base.u8string());
        }
        const fs::path candidate = base / ("torvane-" + std::to_string(random()));
        // True only when this call made the folder; a name already taken by a folder gives false
        // and another is drawn, so two running tests never share one.
        if (fs::create_directory(candidate)) {
            path_ = candidate.u8string();
        }
    }
    if (enter) {
        previous_ = fs::current_path();
        fs::current_path(fs_path(path_));
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Leaves the folder before deleting it, since Windows will not remove a process's current
    // directory. An empty previous_ means it was never entered.
    if (!previous_.empty()) {
        fs::current_path(previous_, ignored);
    }
    fs::remove_all(fs_path(path_), ignored);
}

fs::path fs_path(const std::string& path) {
    // On Windows a plain std::string would be read in the system's code page instead of UTF-8.
    return fs::u8path(path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(fs_path(path), std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened yields an empty string, just as an empty file does.
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs_path(path), ignored);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs_path(folder))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

#ifdef _WIN32
// The length set without writing the bytes (the C runtime moves the end of
// file); under Wine the file beneath is a Linux file, as sparse as there. The
// room it takes is what Windows calls its allocation size.
bool make_sparse_file(const std::string& path, int64_t length) {
    // resize_file needs a file that exists, so an empty one is made first.
    write_file(path, "");
    std::error_code failed;
    fs::resize_file(fs_path(path), static_cast<std::uintmax_t>(length), failed);
    if (failed) {
        return false;
    }
    const HANDLE file = CreateFileW(fs_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    FILE_STANDARD_INFO info{};
    const bool sparse = GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
                        info.AllocationSize.QuadPart < (1 << 20);
    CloseHandle(file);
    return sparse;
}
#else
bool make_sparse_file(const std::string& path, int64_t length) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    struct stat st {};
    // st_blocks counts units of 512 bytes whatever the file system's block size, so 8 blocks are
    // 4096 bytes. Under 1 MiB passes as sparse, so the answer tells something only for lengths
    // above that.
    const bool sparse = fd >= 0 && ::ftruncate(fd, length) == 0 && ::fstat(fd, &st) == 0 &&
                        st.st_blocks * 512 < (1 << 20);
    if (fd >= 0) {
        ::close(fd);
    }
    return sparse;
}
#endif

std::string pattern_bytes(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    unsigned state = seed * 2654435761U + 1;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1103515245U + 12345U;
        // Takes bits 16 to 23, as the low bits of such a generator repeat after few steps. With
        // seed 0 the state goes from 1 to 1103527590, and the first byte is 198. The bytes repeat
        // after 2^24 of them.
        bytes[i] = static_cast<char>((state >> 16) & 0xFF);
    }
    return bytes;
}

}  // namespace torvane::testing
