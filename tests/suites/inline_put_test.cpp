// put() served inline whenever the buffer has room: after an open, a create,
// a flush, a move and a drain. The program links with the two entry points
// out of line wrapped (tests/CMakeLists.txt), so every call that leaves the
// inline path is counted where it happens.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "tests/support/platform_spy.h"
#include "tests/support/temp_dir.h"

namespace {
int put_drains = 0;
int write_drains = 0;
}  // namespace

extern "C" {
// BufferedFile::put_drain(unsigned char) and detail::block_write_drain(FileBlock*, const void*,
// int16_t), counted on their way to the library's own.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
bool __real__ZN7torvane12BufferedFile9put_drainEh(torvane::BufferedFile* file, unsigned char byte);
bool __wrap__ZN7torvane12BufferedFile9put_drainEh(torvane::BufferedFile* file, unsigned char byte) {
    ++put_drains;
    return __real__ZN7torvane12BufferedFile9put_drainEh(file, byte);
}
int16_t __real__ZN7torvane6detail17block_write_drainEPNS_9FileBlockEPKvs(torvane::FileBlock* block,
                                                                         const void* src,
                                                                         int16_t n);
int16_t __wrap__ZN7torvane6detail17block_write_drainEPNS_9FileBlockEPKvs(torvane::FileBlock* block,
                                                                         const void* src,
                                                                         int16_t n) {
    ++write_drains;
    return __real__ZN7torvane6detail17block_write_drainEPNS_9FileBlockEPKvs(block, src, n);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
}

namespace torvane {
namespace {

constexpr uint16_t buffer_size = 64;

int out_of_line() {
    return put_drains + write_drains;
}

unsigned char byte_at(int i) {
    return static_cast<unsigned char>('a' + i % 26);
}

// What the program did before the puts, on a file with `buffer_size` bytes
// of buffer; afterwards the buffer is empty or holds `pending` bytes.
struct Before {
    const char* name;
    BufferedFile (*prepare)(const std::string& path);
    int16_t pending;
};

BufferedFile created(const std::string& path) {
    return BufferedFile::create(path.c_str(), FB_ACCESS_READWRITE, buffer_size);
}

BufferedFile written(const std::string& path) {
    BufferedFile file = created(path);
    file.write("0123456789", 10);
    return file;
}

const Before befores[] = {
    {"create", created, 0},
    {"open to write",
     [](const std::string& path) {
         testing::write_file(path, "old");
         return BufferedFile(path.c_str(), FB_ACCESS_WRITE, buffer_size);
     },
     0},
    {"open to append",
     [](const std::string& path) {
         testing::write_file(path, "");
         return BufferedFile(path.c_str(), FB_ACCESS_APPEND, buffer_size);
     },
     0},
    {"flush after writes",
     [](const std::string& path) {
         BufferedFile file = written(path);
         EXPECT_EQ(file.flush(), 0);
         return file;
     },
     0},
    {"flush after puts",
     [](const std::string& path) {
         BufferedFile file = created(path);
         for (int i = 0; i < 5; ++i) {
             EXPECT_TRUE(file.put('p'));
         }
         EXPECT_EQ(file.flush(), 0);
         return file;
     },
     0},
    {"seek to the start",
     [](const std::string& path) {
         BufferedFile file = written(path);
         EXPECT_EQ(file.seek(0, FB_SEEK_START), 0);
         return file;
     },
     0},
    {"a put that drained the full buffer",
     [](const std::string& path) {
         BufferedFile file = created(path);
         for (int i = 0; i <= buffer_size; ++i) {
             EXPECT_TRUE(file.put('d'));
         }
         return file;
     },
     1},
    {"a write that drained it and left it empty",
     [](const std::string& path) {
         BufferedFile file = created(path);
         const std::string two_buffers(2 * buffer_size, 'w');
         file.write(two_buffers.data(), static_cast<int32_t>(two_buffers.size()));
         return file;
     },
     0},
};

// Every byte that fits is stored inline, each `avail` one less than the
// last (below 0 after a flush or a reset), until the buffer is full; the
// byte after that goes out of line once and drains the buffer.
TEST(InlinePut, EveryByteThatFitsStaysInline) {
    testing::TempDir dir;
    for (const Before& before : befores) {
        SCOPED_TRACE(before.name);
        BufferedFile file = before.prepare(dir.file("put"));
        ASSERT_NE(file.block(), nullptr);
        const FileBlock* block = file.block();
        ASSERT_EQ(block->count, before.pending);
        put_drains = write_drains = 0;
        int16_t avail = block->avail;
        for (int i = before.pending; i < buffer_size; ++i) {
            ASSERT_TRUE(file.put(byte_at(i)));
            ASSERT_EQ(block->avail, --avail) << "byte " << i;
            ASSERT_EQ(block->count, i + 1);
            ASSERT_EQ(block->cursor, static_cast<int>(sizeof(FileBlock)) + i + 1);
            ASSERT_EQ(block->flags & (FB_PENDING | FB_FILLED), FB_PENDING);
        }
        EXPECT_EQ(out_of_line(), 0);
        EXPECT_TRUE(file.put('!'));
        EXPECT_EQ(put_drains, 1);
        EXPECT_EQ(block->count, 1);
        EXPECT_EQ(file.close_checked(), 0);
    }
}

// The bytes land where write() would put them, whatever came before.
TEST(InlinePut, BytesLandAtTheLogicalPosition) {
    testing::TempDir dir;
    const std::string path = dir.file("patched");
    {
        BufferedFile file = written(path);
        ASSERT_EQ(file.flush(), 0);
        ASSERT_TRUE(file.put('A'));
        ASSERT_EQ(file.seek(2, FB_SEEK_START), 0);
        ASSERT_TRUE(file.put('B'));
        unsigned char read_back = 0;
        ASSERT_TRUE(file.read(&read_back, 1));
        EXPECT_EQ(read_back, '3');
        ASSERT_TRUE(file.put('C'));  // after read data: out of line, at the logical position
        ASSERT_EQ(file.close_checked(), 0);
    }
    EXPECT_EQ(testing::read_file(path), "01B3C56789A");
}

// A 100-byte file written with put(): the only call out of line is the
// close's flush, one write of the 100 bytes.
TEST(InlinePut, SmallFileMakesOneWriteAtTheClose) {
    testing::TempDir dir;
    const std::string path = dir.file("small");
    std::string expected;
    {
        BufferedFile file = BufferedFile::create(path.c_str(), FB_ACCESS_WRITE, 0);
        ASSERT_NE(file.block(), nullptr);
        testing::PlatformSpy spy;
        put_drains = write_drains = 0;
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(file.put(byte_at(i)));
            expected.push_back(static_cast<char>(byte_at(i)));
        }
        EXPECT_EQ(out_of_line(), 0);
        EXPECT_EQ(spy.total_calls(), 0);
        ASSERT_EQ(file.close_checked(), 0);
        EXPECT_EQ(out_of_line(), 0);
        EXPECT_EQ(spy.calls(testing::PlatformCall::write), 1);
        EXPECT_EQ(spy.write_sizes, std::vector<int32_t>{100});
    }
    EXPECT_EQ(testing::read_file(path), expected);
}

}  // namespace
}  // namespace torvane
