#include "tests/support/temp_dir.h"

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
        if (attempt == 100) {
            throw std::runtime_error("no fresh folder in " + base.u8string());
        }
        const fs::path candidate = base / ("torvane-" + std::to_string(random()));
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
    if (!previous_.empty()) {
        fs::current_path(previous_, ignored);
    }
    fs::remove_all(fs_path(path_), ignored);
}

fs::path fs_path(const std::string& path) {
    return fs::u8path(path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(fs_path(path), std::ios::binary);
    std::ostringstream bytes;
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

std::string pattern_bytes(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    unsigned state = seed * 2654435761U + 1;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1103515245U + 12345U;
        bytes[i] = static_cast<char>((state >> 16) & 0xFF);
    }
    return bytes;
}

}  // namespace torvane::testing
