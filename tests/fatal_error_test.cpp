#include <torvane/common/fatal_error.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/child_process.h"

namespace torvane {
namespace {

using testing::ChildResult;
using testing::console_text;

TEST(FatalError, WritesTheBannerWithoutLineBreakAndEndsWith255) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"some text", "\n\nFatal Error Encountered:  \"some text\""},
        {"", "\n\nFatal Error Encountered:  \"\""},
        // The text is an argument of the format, never a format itself.
        {"100% %s %d", "\n\nFatal Error Encountered:  \"100% %s %d\""},
        {nullptr, "\n\nFatal Error Encountered:  \"\""},  // no text is the empty text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "null");
        const ChildResult result = testing::run_in_child([&] { fatal_error(c.text); });
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, console_text(c.expected));
    }
}

// Standard output is a pipe here, so the earlier text is still in the buffer
// when the banner is written; the program's normal exit must flush both.
TEST(FatalError, FlushesEarlierBufferedOutputBeforeTheBanner) {
    const ChildResult result = testing::run_in_child([] {
        std::printf("pass %d", 3);
        std::putc('.', stdout);
        fatal_error("out of memory");
    });
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output,
              console_text("pass 3.\n\nFatal Error Encountered:  \"out of memory\""));
}

}  // namespace
}  // namespace torvane
