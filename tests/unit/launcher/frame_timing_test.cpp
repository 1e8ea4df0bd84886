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

namespace {

// The author's hand on time: restart, a step while paused, the speed keys,
// the start time and speed of the command line, on both clocks.
enum time_action { FRAME, PAUSE, RESUME, STEP, SPEED, RESTART };

struct time_step {
    time_action action;
    double value;    // FRAME: the clock's advance (ms) before the frame; SPEED: the factor
    double time;     // the time after the action (checked after FRAME, STEP and RESTART)
    int32_t frame;   // the frame count after it
    double delta;    // FRAME: the frame's time delta; -1: not checked
};

struct time_case {
    const char *name;
    int32_t fps;  // "--fixed-fps", 0 for the real clock
    double start_time, scale;
    std::vector<time_step> steps;
};

const time_case time_cases[] = {
    {"the plain clock", 0, 0, 1,
     {{FRAME, 0, 0.0001, 1, -1}, {FRAME, 20, 0.0201, 2, 0.020}, {FRAME, 30, 0.0501, 3, 0.030}}},
    {"twice as fast from the command line", 0, 0, 2,
     {{FRAME, 0, 0.0002, 1, -1}, {FRAME, 20, 0.0402, 2, 0.040}}},
    {"a start time", 0, 7.5, 1, {{FRAME, 0, 7.5001, 1, -1}, {FRAME, 100, 7.6001, 2, 0.1}}},
    {"the speed keys: halved, then doubled twice", 0, 0, 1,
     {{FRAME, 0, 0.0001, 1, -1}, {SPEED, 0.5, 0, 1, -1}, {FRAME, 40, 0.0201, 2, 0.020},
      {SPEED, 2, 0, 2, -1}, {SPEED, 2, 0, 2, -1}, {FRAME, 10, 0.0401, 3, 0.020}}},
    {"a step while paused adds a 60th of a second at the speed", 0, 0, 0.5,
     {{FRAME, 0, 0.00005, 1, -1}, {PAUSE, 0, 0, 0, -1}, {FRAME, 20, 0.00005, 2, -1}, {STEP, 0, 0, 0, -1}, {FRAME, 20, 0.00005 + 0.5 / 60, 3,
                                                                                 0.5 / 60},
      {FRAME, 20, 0.00005 + 0.5 / 60, 4, -1}}},
    {"a step while running changes nothing", 0, 0, 1,
     {{FRAME, 0, 0.0001, 1, -1}, {STEP, 0, 0, 0, -1}, {FRAME, 10, 0.0101, 2, 0.010}}},
    {"restart goes back to the start time and frame 0", 0, 3, 1,
     {{FRAME, 0, 3.0001, 1, -1}, {FRAME, 500, 3.5001, 2, -1}, {RESTART, 0, 3, 0, -1}, {FRAME, 10, 3.01, 1, 0.010}}},
    {"fixed: frames over N", 30, 0, 1,
     {{FRAME, 5, 1.0 / 30, 1, 1.0 / 30}, {FRAME, 900, 2.0 / 30, 2, 1.0 / 30}}},
    {"fixed: start time and speed", 30, 10, 2,
     {{FRAME, 0, 10 + 2.0 / 30, 1, 2.0 / 30}, {FRAME, 0, 10 + 4.0 / 30, 2, 2.0 / 30}}},
    {"fixed: a speed change goes on from the time reached", 10, 0, 1,
     {{FRAME, 0, 0.1, 1, 0.1}, {FRAME, 0, 0.2, 2, 0.1}, {SPEED, 0.5, 0, 2, -1}, {FRAME, 0, 0.25, 3, 0.05},
      {FRAME, 0, 0.3, 4, 0.05}}},
    {"fixed: a step while paused is one frame's time", 25, 0, 1,
     {{FRAME, 0, 0.04, 1, -1}, {PAUSE, 0, 0, 0, -1}, {FRAME, 0, 0.04, 2, -1}, {STEP, 0, 0, 0, -1}, {FRAME, 0, 0.08, 3, 0.04},
      {FRAME, 0, 0.08, 4, -1}}},
    {"fixed: restart counts again from the start", 20, 1, 1,
     {{FRAME, 0, 1.05, 1, -1}, {FRAME, 0, 1.1, 2, -1}, {RESTART, 0, 1, 0, -1}, {FRAME, 0, 1.05, 1, -1},
      {RESUME, 0, 0, 0, -1}, {FRAME, 0, 1.1, 2, -1}}},
};

TEST_F(FrameTiming, TimeUnderTheAuthorsHand)
{
    for (const time_case &c : time_cases) {
        SCOPED_TRACE(c.name);
        clock = {};
        fake_clock::reset(1000.0);
        platform_window window = {};
        start_time_at(&clock, &window, c.start_time, c.scale);
        if (c.fps > 0)
            start_fixed_time(&clock, &window, c.fps);
        EXPECT_EQ(window.time, static_cast<float>(c.start_time));
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const time_step &s = c.steps[k];
            SCOPED_TRACE(testing::Message() << "step " << k);
            switch (s.action) {
            case FRAME:
                fake_clock::now_ms += s.value;
                if (c.fps > 0)
                    update_fixed_time(&clock, &window, c.fps);
                else
                    update_time(&clock, &window, false);
                break;
            case PAUSE: window.pause = true; continue;
            case RESUME: window.pause = false; continue;
            case STEP: clock.step = true; continue;
            case SPEED: set_time_scale(&clock, c.fps, time_scale(&clock) * s.value); continue;
            case RESTART: restart_time(&clock, &window); break;
            }
            // The fixed clock is exact; the real one sums float deltas.
            if (c.fps > 0) {
                EXPECT_EQ(window.time, static_cast<float>(s.time));
            } else {
                EXPECT_NEAR(window.time, s.time, 1e-5);
            }
            EXPECT_EQ(window.frame, s.frame);
            if (s.delta >= 0) {
                EXPECT_NEAR(window.time_delta, s.delta, 1e-6);
            }
        }
    }
}

TEST_F(FrameTiming, TheSpeedStaysWithinItsBounds)
{
    const struct {
        double asked, kept;
    } cases[] = {{1, 1}, {0.25, 0.25}, {1e-9, min_time_scale}, {0, min_time_scale}, {1e9, max_time_scale}};
    for (const auto &c : cases) {
        clock = {};
        set_time_scale(&clock, 0, c.asked);
        EXPECT_EQ(time_scale(&clock), c.kept) << c.asked;
    }
    clock = {};
    EXPECT_EQ(time_scale(&clock), 1.0);  // an all-zero record runs at speed 1
}

}  // namespace
