#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/owned_block.h"
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace torvane {

// Whole-header comparison and printing, so "nothing changed" checks read as one
// line and a failure shows every field.
inline bool operator==(const FileBlock& a, const FileBlock& b) {
    return a.handle == b.handle && a.size == b.size && a.cursor == b.cursor && a.count == b.count &&
           a.avail == b.avail && a.mode == b.mode && a.flags == b.flags;
}

inline void PrintTo(const FileBlock& b, std::ostream* os) {
    *os << "{handle " << b.handle << ", size " << b.size << ", cursor " << b.cursor << ", count "
        << b.count << ", avail " << b.avail << ", mode " << int{b.mode} << ", flags 0x" << std::hex
        << int{b.flags} << std::dec << "}";
}

namespace testing {

/// A block with a buffer of `size` bytes on the file "data" in a fresh folder.
/// The spy counts every platform call; open and create reset its counts, so a
/// test sees only the calls of the steps it makes afterwards.
class BlockOnFile {
public:
    explicit BlockOnFile(uint16_t size = 4096) : block_(size) {}

    FileBlock* get() const { return block_.get(); }
    FileBlock* operator->() const { return block_.get(); }

    /// Writes `bytes` as the file, then opens it with `access`.
    int16_t open(const std::string& bytes, uint8_t access = 2) {
        write_file(path(), bytes);
        const int16_t result = block_open(get(), path().c_str(), access);
        spy.reset_counts();
        return result;
    }
    /// Creates the file (truncating what the name held).
    int16_t create(uint8_t access = 2) {
        const int16_t result = block_create(get(), path().c_str(), access);
        spy.reset_counts();
        return result;
    }

    std::string path() const { return dir_.file("data"); }
    /// The file's bytes as they are on disk now.
    std::string contents() const { return read_file(path()); }
    /// The buffer bytes, which follow the header in the same allocation.
    unsigned char* buffer() const { return reinterpret_cast<unsigned char*>(get()) + 12; }
    /// The cursor as an offset into the buffer.
    int cursor_offset() const { return get()->cursor - 12; }

    /// Reads n bytes and returns what was delivered.
    std::string read(int16_t n) {
        std::string bytes(static_cast<std::size_t>(n), '\0');
        bytes.resize(static_cast<std::size_t>(block_read(get(), bytes.data(), n)));
        return bytes;
    }
    int16_t write(const std::string& bytes) {
        return block_write(get(), bytes.data(), static_cast<int16_t>(bytes.size()));
    }

    PlatformSpy spy;

private:
    TempDir dir_;
    OwnedBlock block_;  // freed first, while the spy and the folder are there
};

}  // namespace testing
}  // namespace torvane
