// Frame timing against a fake clock: the frame delta and its clamps, the
// pause-aware time step and the frame-rate limiter.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/frame_timing.h"
#include "support/fake_clock.h"

namespace {

class FrameTiming : public ::testing::Test {
protected:
    void SetUp() override { fake_clock::reset(1000.0); }
    frame_clock clock = {};
};

float delta_at(frame_clock *clock, double reading_ms)
{
    fake_clock::now_ms = reading_ms;
    return get_frame_delta(clock);
}

// The clamps give exact values; everything else is a float division.
void expect_delta(float actual, float expected)
{
    if (expected == 1.0f || expected == minimum_frame_delta)
        EXPECT_EQ(actual, expected);
    else
        EXPECT_FLOAT_EQ(actual, expected);
}

struct reading {
    double clock_ms;
    float delta;
};

struct delta_case {
    const char *name;
    std::vector<reading> readings;
};

constexpr double two_pow_31 = 2147483648.0;
constexpr double two_pow_32 = 4294967296.0;
constexpr double two_pow_40 = 1099511627776.0;

const delta_case delta_cases[] = {
    {"first call", {{1000.0, 0.00010001f}}},
    {"same millisecond, then measured from the first of the two",
     {{1000.0, 0.00010001f}, {1010.0, 0.010f}, {1010.7, 0.00010001f}, {1030.0, 0.020f}}},
    {"1.5 s is clamped to exactly 1.0", {{1000.0, 0.00010001f}, {2500.0, 1.0f}, {2516.0, 0.016f}}},
    {"a long wait is clamped too", {{1000.0, 0.00010001f}, {60000.0, 1.0f}}},
    {"backwards into another millisecond gives 1 ms",
     {{1000.0, 0.00010001f}, {1050.0, 0.050f}, {1048.5, 0.001f}, {1060.5, 0.012f}}},
    {"backwards within the same millisecond", {{1000.0, 0.00010001f}, {1050.9, 0.0509f}, {1050.2, 0.00010001f}}},
    {"0.2 ms across a millisecond boundary", {{1000.9, 0.00010001f}, {1001.1, 0.0002f}}},
    {"clock at 2^31 ms",
     {{two_pow_31, 0.00010001f}, {two_pow_31 + 16.0, 0.016f}, {two_pow_31 + 16.7, 0.00010001f},
      {two_pow_31 + 33.0, 0.017f}}},
    {"clock crossing 2^31 ms", {{two_pow_31 - 5.0, 0.00010001f}, {two_pow_31 + 5.0, 0.010f}}},
    {"clock past 2^32 ms",
     {{two_pow_32 + 0.25, 0.00010001f}, {two_pow_32 + 16.25, 0.016f}, {two_pow_32 + 16.5, 0.00010001f}}},
    {"clock at 2^40 ms", {{two_pow_40, 0.00010001f}, {two_pow_40 + 20.0, 0.020f}, {two_pow_40 + 2020.0, 1.0f}}},
};

TEST_F(FrameTiming, FrameDeltaRules)
{
    for (const delta_case &c : delta_cases) {
        SCOPED_TRACE(c.name);
        clock = {};
        for (const reading &r : c.readings) {
            SCOPED_TRACE(testing::Message() << "at " << std::fixed << r.clock_ms << " ms");
            expect_delta(delta_at(&clock, r.clock_ms), r.delta);
        }
    }
}

TEST_F(FrameTiming, PausedTimeStandsStillWhileFramesCount)
{
    platform_window window;
    platform_window_init(&window);
    window.pause = true;
    window.time = 5.0f;

    const reading frames[] = {{1000.0, 0.00010001f}, {1020.0, 0.020f}, {1050.0, 0.030f}};
    for (int i = 0; i < 3; ++i) {
        fake_clock::now_ms = frames[i].clock_ms;
        update_time(&clock, &window, false);
        EXPECT_EQ(window.time, 5.0f);
        EXPECT_EQ(window.frame, i + 1);
        expect_delta(window.time_delta, frames[i].delta);
    }

    // Running again: the time grows by each delta, the first one included.
    window.pause = false;
    fake_clock::now_ms = 1060.0;
    update_time(&clock, &window, false);
    EXPECT_FLOAT_EQ(window.time, 5.010f);
    EXPECT_EQ(window.frame, 4);

    // After a long paused wait, the first running frame adds at most a second.
    window.pause = true;
    fake_clock::now_ms = 1070.0;
    update_time(&clock, &window, false);
    window.pause = false;
    fake_clock::now_ms = 9000.0;
    update_time(&clock, &window, false);
    EXPECT_FLOAT_EQ(window.time, 6.010f);
    EXPECT_EQ(window.frame, 6);
    EXPECT_EQ(window.time_delta, 1.0f);
    EXPECT_TRUE(fake_clock::sleeps.empty());
}

struct limit_case {
    const char *name;
    int32_t target_fps;
    double work_ms;
    std::vector<int32_t> sleeps;
};

const limit_case limit_cases[] = {
    {"10 ms of work sleeps 23 ms", 30, 10.0, {23}},
    {"40 ms of work does not sleep", 30, 40.0, {}},
    {"just past the period does not sleep", 30, 33.5, {}},
    {"a fraction of a millisecond is cut off", 30, 33.0, {0}},
    {"almost no work", 30, 0.5, {32}},
    {"60 per second", 60, 10.0, {6}},
    {"a target of 0 means one per second", 0, 10.0, {990}},
    {"a negative target means one per second", -3, 10.0, {990}},
};

TEST_F(FrameTiming, LimitSleepsTheRestOfThePeriod)
{
    for (const limit_case &c : limit_cases) {
        SCOPED_TRACE(c.name);
        clock = {};
        fake_clock::reset(1000.0);
        limit_fps(&clock, c.target_fps);  // the first call only takes its reading
        EXPECT_TRUE(fake_clock::sleeps.empty());
        fake_clock::now_ms += c.work_ms;
        limit_fps(&clock, c.target_fps);
        EXPECT_EQ(fake_clock::sleeps, c.sleeps);
    }
}

TEST_F(FrameTiming, LimitMeasuresFromTheEndOfThePreviousSleep)
{
    limit_fps(&clock, 30);
    fake_clock::now_ms += 10.0;
    limit_fps(&clock, 30);  // sleeps 23, ends at 1033
    fake_clock::now_ms += 20.0;
    limit_fps(&clock, 30);  // 20 ms since the end of the sleep
    fake_clock::now_ms += 50.0;
    limit_fps(&clock, 30);
    limit_fps(&clock, 30);  // same reading: nothing to do
    EXPECT_EQ(fake_clock::sleeps, (std::vector<int32_t>{23, 13}));
}

TEST_F(FrameTiming, LockedFrameDeltaIncludesTheSleep)
{
    platform_window window;
    platform_window_init(&window);

    update_time(&clock, &window, true);
    fake_clock::now_ms = 1010.0;
    update_time(&clock, &window, true);
    EXPECT_EQ(fake_clock::sleeps, std::vector<int32_t>{23});
    EXPECT_EQ(fake_clock::now_ms, 1033.0);
    EXPECT_FLOAT_EQ(window.time_delta, 0.033f);
    EXPECT_EQ(window.frame, 2);

    // With the lock off nothing sleeps, however short the frame.
    fake_clock::now_ms = 1034.0;
    update_time(&clock, &window, false);
    EXPECT_EQ(fake_clock::sleeps.size(), 1u);
    EXPECT_FLOAT_EQ(window.time_delta, 0.001f);
}

}  // namespace

namespace {

// "--fixed-fps": the clock is never read and nothing sleeps; time is the
// count of unpaused frames over N, exactly, even after many frames.
TEST_F(FrameTiming, FixedRateIgnoresTheClockAndCountsFrames)
{
    platform_window window = {};
    start_fixed_time(&clock, &window, 60);
    EXPECT_EQ(window.time, 0.0f);
    EXPECT_EQ(window.time_delta, static_cast<float>(1.0 / 60));
    for (int frame = 1; frame <= 100000; ++frame) {
        fake_clock::now_ms += (frame % 7) * 13.0;  // a clock that has nothing to say
        update_fixed_time(&clock, &window, 60);
        if (frame == 1 || frame == 3 || frame == 100000) {
            EXPECT_EQ(window.time, static_cast<float>(frame / 60.0)) << frame;
            EXPECT_EQ(window.frame, frame);
            EXPECT_EQ(window.time_delta, static_cast<float>(1.0 / 60));
        }
    }
    EXPECT_TRUE(fake_clock::sleeps.empty());
}

TEST_F(FrameTiming, FixedRatePauseHoldsTimeButCountsFrames)
{
    platform_window window = {};
    start_fixed_time(&clock, &window, 25);
    update_fixed_time(&clock, &window, 25);
    update_fixed_time(&clock, &window, 25);
    window.pause = true;
    update_fixed_time(&clock, &window, 25);
    update_fixed_time(&clock, &window, 25);
    EXPECT_EQ(window.time, static_cast<float>(2 / 25.0));
    EXPECT_EQ(window.frame, 4);
    window.pause = false;
    update_fixed_time(&clock, &window, 25);
    EXPECT_EQ(window.time, static_cast<float>(3 / 25.0));
    EXPECT_EQ(window.time_delta, static_cast<float>(1 / 25.0));
}

}  // namespace
