/*
 * Copies a file through two buffered files in fixed records and compares the result.
 */
#include <gtest/gtest.h>

#include <torvane/filelib/buffered_file.h>
#include "tests/support/temp_dir.h"

namespace torvane {
namespace {

TEST(Smoke, CopiesRecords) {
    testing::TempDir dir;
    testing::write_file("in", testing::pattern_bytes(10000));
    BufferedFile in("in", 2, 0);
    BufferedFile out("out", 2, 0);
    char record[32];
    while (in.read(record, 32)) {
        out.write(record, 32);
    }
    out.close();
    // 10000 bytes are 312 records and 16 bytes, so the copy may end in padding.
    EXPECT_EQ(testing::read_file("out").substr(0, 10000), testing::pattern_bytes(10000));
}

}  // namespace
}  // namespace torvane
