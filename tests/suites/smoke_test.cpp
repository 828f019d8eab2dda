#include <gtest/gtest.h>

#include <string>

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
    // 312 whole records, then the last read brings 16 bytes and the record keeps
    // the 16 behind them from the one before: 313 records of 32 bytes go out.
    const std::string in_bytes = testing::pattern_bytes(10000);
    EXPECT_EQ(testing::read_file("out"), in_bytes + in_bytes.substr(9968, 16));
}

}  // namespace
}  // namespace torvane
