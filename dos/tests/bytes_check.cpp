// DOSBYTES.COM: the file object a byte and a line at a time on the DOS handle
// services: the tables of get, put and read_line that the other platforms run
// (DOS has no pipes, so no pipe row), and a failure mid-line on a handle
// closed behind the object's back.

#include "dos/tests/check.h"

#include "tests/support/byte_line_cases.h"

using namespace torvane;

namespace {

constexpr const char* case_name = "CASE.TXT";

void report(const char* table, const char* row, testing::CaseOutcome outcome) {
    dos_check::begin(row);
    dos_check::that(outcome.step == -1, table, __LINE__);
    if (outcome.step != -1) {
        std::printf("  step %d gave %ld\n", outcome.step, static_cast<long>(outcome.got));
    }
}

}  // namespace

int main() {
    for (const testing::ByteCase& row : testing::byte_cases) {
        report("get and put", row.name, testing::run_byte_case(row, case_name));
    }
    for (const testing::LineCase& row : testing::line_cases) {
        report("read_line", row.name, testing::run_line_case(row, case_name));
    }
    dos_check::begin("a failure mid-line");
    CHECK(testing::failure_mid_line_keeps_the_bytes(case_name));
    delete_if_exists(case_name);
    return dos_check::summary();
}
