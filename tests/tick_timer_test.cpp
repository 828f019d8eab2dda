#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <torvane/timer/tick_timer.h>
#include "src/timer/system_tick_clock.h"
#include "tests/support/child_process.h"

namespace torvane {
namespace {

int32_t fake_now = 0;
int fake_reads = 0;

int32_t fake_clock() {
    ++fake_reads;
    return fake_now;
}

// Slot 7 is never started in this file, so it keeps the zero it starts with.
constexpr int16_t never_started_slot = 7;

class TickTimer : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 0;
        fake_reads = 0;
        timer_set_clock(fake_clock);
    }
    void TearDown() override { timer_set_clock(nullptr); }

    static int32_t elapsed(int16_t slot, int32_t start, int32_t reading) {
        fake_now = start;
        timer_start(slot);
        fake_now = reading;
        return timer_ticks(slot);
    }
};

TEST_F(TickTimer, NeverStartedSlotMeasuresFromMidnight) {
    for (const int32_t reading : {0, 1, 12345, 1573039}) {
        fake_now = reading;
        EXPECT_EQ(timer_ticks(never_started_slot), reading);
        EXPECT_EQ(timer_seconds(never_started_slot), reading / timer_ticks_per_second);
    }
}

TEST_F(TickTimer, ElapsedTicksAcrossAtMostOneMidnight) {
    struct Case {
        int32_t start;
        int32_t reading;
        int32_t ticks;
    };
    const Case cases[] = {
        {100, 100, 0},                // same tick
        {0, 0, 0},                    // same tick at midnight
        {1573039, 1573039, 0},        // same tick at the last tick of the day
        {100, 150, 50},               // plain difference
        {0, 1573039, 1573039},        // the whole day without a wrap
        {1573000, 10, 51},            // midnight passed: one day's ticks plus one
        {1573039, 0, 2},              // from the last tick of the day to midnight
        {5000, 4999, 1573040},        // one tick below the start: the largest result
        {1, 0, 1573040},              //
        {1573039, 1573038, 1573040},  //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elapsed(2, c.start, c.reading), c.ticks)
            << "start " << c.start << ", reading " << c.reading;
    }
}

TEST_F(TickTimer, ResultsStayWithinOneDayPlusOne) {
    const int32_t points[] = {0, 1, 2, 17, 786519, 786520, 1572000, 1573038, 1573039};
    for (const int32_t start : points) {
        for (const int32_t reading : points) {
            const int32_t ticks = elapsed(4, start, reading);
            EXPECT_GE(ticks, 0) << start << " -> " << reading;
            EXPECT_LE(ticks, timer_ticks_per_day) << start << " -> " << reading;
            EXPECT_EQ(ticks == timer_ticks_per_day, reading == start - 1)
                << start << " -> " << reading;
        }
    }
}

TEST_F(TickTimer, SecondsConvertTheTicksExactly) {
    struct Case {
        int32_t start;
        int32_t reading;
        double seconds;
    };
    const Case cases[] = {
        {100, 100, 0.0},
        {5000, 4999, 86400.0},  // 1,573,040 ticks
        {40, 58, 0.9886589025072471},
        {1573030, 7, 0.9886589025072471},  // 18 ticks across midnight
    };
    for (const Case& c : cases) {
        fake_now = c.start;
        timer_start(1);
        fake_now = c.reading;
        EXPECT_EQ(timer_seconds(1), c.seconds) << "start " << c.start << ", reading " << c.reading;
    }
}

TEST_F(TickTimer, EachOperationReadsTheClockOnce) {
    timer_start(0);
    EXPECT_EQ(fake_reads, 1);
    timer_ticks(0);
    EXPECT_EQ(fake_reads, 2);
    timer_seconds(0);
    EXPECT_EQ(fake_reads, 3);
}

TEST_F(TickTimer, ReadsMeasureFromTheLatestStart) {
    fake_now = 100;
    timer_start(5);
    fake_now = 150;
    EXPECT_EQ(timer_ticks(5), 50);
    fake_now = 300;
    EXPECT_EQ(timer_ticks(5), 200);
    EXPECT_EQ(timer_ticks(5), 200);
    timer_start(5);
    fake_now = 310;
    EXPECT_EQ(timer_ticks(5), 10);
}

// A start in one slot moves that slot alone; a start or read of a slot number
// outside 0 to 7 changes none and reads 0.
TEST_F(TickTimer, EachSlotKeepsItsStartAndNumbersOutsideTheTableAreIgnored) {
    for (int16_t slot = 0; slot < 7; ++slot) {
        fake_now = 1000 + 100 * slot;
        timer_start(slot);
    }
    fake_now = 5000;
    int32_t expected[8];
    for (int16_t slot = 0; slot < 8; ++slot) {
        expected[slot] = timer_ticks(slot);
    }
    for (const int16_t started : {int16_t{3}, int16_t{-1}, int16_t{8}, int16_t{100},
                                  int16_t{INT16_MIN}, int16_t{INT16_MAX}}) {
        SCOPED_TRACE(started);
        fake_now = 4000;
        timer_start(started);
        fake_now = 5000;
        if (started == 3) {
            EXPECT_EQ(timer_ticks(started), 1000);
            expected[started] = 1000;
        } else {
            EXPECT_EQ(timer_ticks(started), 0);
            EXPECT_EQ(timer_seconds(started), 0.0);
        }
        for (int16_t slot = 0; slot < 8; ++slot) {
            EXPECT_EQ(timer_ticks(slot), expected[slot]) << "slot " << slot;
        }
    }
}

// Each platform's clock ends in tick_count_at: the day's seconds scaled, and a
// leap second (23:59:60) held at the day's last tick.
TEST(TickCountAt, ScalesTheTimeOfDayAndHoldsALeapSecondInTheDay) {
    struct Case {
        int hour, minute, second;
        int64_t micros;
        int32_t ticks;
    };
    for (const Case c : {Case{0, 0, 0, 0, 0}, Case{0, 0, 0, 999999, 18}, Case{12, 0, 0, 0, 786520},
                         Case{23, 59, 59, 999999, timer_ticks_per_day - 1},
                         Case{23, 59, 60, 0, timer_ticks_per_day - 1},
                         Case{23, 59, 60, 999999, timer_ticks_per_day - 1}}) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                     std::to_string(c.second) + " +" + std::to_string(c.micros) + " us");
        std::tm local{};
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        EXPECT_EQ(tick_count_at(local, c.micros), c.ticks);
    }
}

// The system clock: each reading is bracketed by steady-clock readings, so the
// expected tick range widens with any delay between them and cannot flake.
struct Bracketed {
    std::chrono::steady_clock::time_point before;
    int32_t ticks;
    std::chrono::steady_clock::time_point after;
};

Bracketed bracketed_reading() {
    Bracketed r;
    r.before = std::chrono::steady_clock::now();
    r.ticks = read_tick_count();
    r.after = std::chrono::steady_clock::now();
    return r;
}

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Interval {
    int32_t ticks;
    double shortest;  // seconds between the two readings, at least
    double longest;   // and at most
};

Interval measure(std::chrono::milliseconds pause) {
    const Bracketed first = bracketed_reading();
    std::this_thread::sleep_for(pause);
    const Bracketed second = bracketed_reading();
    return {second.ticks - first.ticks, seconds_between(first.after, second.before),
            seconds_between(first.before, second.after)};
}

TEST(SystemTickClock, ReadingsLieWithinOneDay) {
    for (int i = 0; i < 1000; ++i) {
        const int32_t ticks = read_tick_count();
        ASSERT_GE(ticks, 0);
        ASSERT_LT(ticks, timer_ticks_per_day);
    }
}

TEST(SystemTickClock, AdvancesAboutEighteenTicksPerSecond) {
    const Interval interval = measure(std::chrono::milliseconds(300));
    if (interval.ticks < 0) {
        GTEST_SKIP() << "midnight passed during the measurement";
    }
    // Truncating each reading to whole ticks costs up to one tick either way.
    const double lowest = std::floor(interval.shortest * timer_ticks_per_second) - 1;
    const double highest = std::ceil(interval.longest * timer_ticks_per_second) + 1;
    EXPECT_GE(interval.ticks, lowest) << interval.shortest << " s";
    EXPECT_LE(interval.ticks, highest) << interval.longest << " s";
}

TEST(SystemTickClock, ResolvesFractionsOfASecond) {
    const Interval interval = measure(std::chrono::milliseconds(200));
    if (interval.ticks < 0) {
        GTEST_SKIP() << "midnight passed during the measurement";
    }
    if (interval.longest > 0.32) {
        GTEST_SKIP() << "the pause took " << interval.longest << " s";
    }
    // A clock that counts whole seconds would move by 0 or about 18 here.
    EXPECT_GE(interval.ticks, 2);
    EXPECT_LE(interval.ticks, 6);
}

// UTC+05:30 has no daylight saving time, so local midnight is known exactly.
TEST(SystemTickClock, CountsFromLocalMidnight) {
    const testing::ChildResult child = testing::run_in_child([] {
#ifdef _WIN32
        _putenv_s("TZ", "IST-05:30");
        _tzset();
#else
        setenv("TZ", "IST-05:30", 1);
        tzset();
#endif
        const time_t before = std::time(nullptr);
        const int32_t ticks = read_tick_count();
        const time_t after = std::time(nullptr);
        const long offset = 5 * 3600 + 30 * 60;
        const long lowest = (static_cast<long>(before) + offset) % 86400;
        const long highest = (static_cast<long>(after) + offset) % 86400 + 1;
        if (highest > 86400 || lowest > highest) {
            std::_Exit(2);  // midnight too close to judge
        }
        const bool within = ticks >= static_cast<int32_t>(lowest * timer_ticks_per_second) - 1 &&
                            ticks <= static_cast<int32_t>(highest * timer_ticks_per_second) + 1;
        std::_Exit(within ? 0 : 1);
    });
    if (child.status == 2) {
        GTEST_SKIP() << "local midnight too close";
    }
    EXPECT_EQ(child.status, 0);
}

}  // namespace
}  // namespace torvane
