// DOSDAY.COM: the file object's everyday calls on the DOS handle services:
// the unread bytes in place against what read() delivers (buffers of 1, 7 and
// 4,096; files of 0, 1 and several bufferfuls), the step back inside the
// fill, the buffer sizes the factories refuse, a handle the program holds
// and the standard streams through copies made with 45h. The cases are the
// ones the other platforms run (support/everyday_cases.h).

#include "dos/tests/check.h"

#include "tests/support/everyday_cases.h"

using namespace torvane;

namespace {

constexpr const char* case_name = "CASE.TXT";

void report(const char* name, int step) {
    dos_check::begin(name);
    dos_check::that(step == -1, name, __LINE__);
    if (step != -1) {
        std::printf("  check %d failed, errno %d\n", step, errno);
    }
}

}  // namespace

int main() {
    const int32_t sizes[] = {1, 7, 4096};
    for (const int32_t size : sizes) {
        const int32_t lengths[] = {0, 1, 3 * size + 2};
        for (const int32_t length : lengths) {
            std::printf("peek and consume, buffer %ld, file %ld\n", static_cast<long>(size),
                        static_cast<long>(length));
            report("peek and consume", testing::in_place_case(size, length, case_name));
        }
    }
    report("the step back inside the fill", testing::step_back_case(case_name));
    report("refused buffer sizes", testing::buffer_size_case(case_name));
    report("a handle the program holds", testing::from_handle_case(case_name));
    report("the standard streams", testing::standard_streams_case());
    delete_if_exists(case_name);
    return dos_check::summary();
}
