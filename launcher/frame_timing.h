// Frame timing: the clamped frame delta, pause-aware running time and the
// optional 30-frames-per-second limit; the time's speed, its start, a step
// while paused and a restart. The clock and the sleep come from the
// platform layer (launcher/platform.h); tests link a fake one.
#pragma once

#include <cstdint>

#include "launcher/platform_window.h"

constexpr float minimum_frame_delta = 0.00010001f;

// The clock's readings that one frame's timing leaves for the next, and
// how time runs. All zero is the plain clock: speed 1 from time 0.
struct frame_clock {
    double previous_delta_reading;
    double previous_limit_reading;
    int64_t fixed_frames;  // unpaused frames under "--fixed-fps" since the time was fixed_base
    double fixed_base;     // "--fixed-fps": the time when fixed_frames was last 0
    double time_scale;     // seconds of time per second of clock ("--time-scale", the speed keys); 0 reads as 1
    double start_time;     // "--start-time": where the run and every restart begin
    bool step;             // one frame's time is due while paused
    bool restart;          // the next frame starts again from start_time at frame 0, buffers cleared
};

constexpr double min_time_scale = 1.0 / 1024;
constexpr double max_time_scale = 1024;
// A step while paused on the real clock: a frame at 60 per second.
constexpr double paused_step_seconds = 1.0 / 60;

double time_scale(const frame_clock *clock);
// The run's clock before its first frame: time at start_time with speed scale.
void start_time_at(frame_clock *clock, platform_window *window, double start_time, double scale);
// A new speed from now on (clamped to min..max_time_scale); under
// "--fixed-fps N" (fps > 0) the exact count starts again from the time it
// has reached, so that no rounding piles up.
void set_time_scale(frame_clock *clock, int32_t fps, double scale);
// The restart itself: time at start_time, frame 0. (The caller clears the buffers.)
void restart_time(frame_clock *clock, platform_window *window);

float get_frame_delta(frame_clock *clock);
void limit_fps(frame_clock *clock, int32_t target_fps);
void update_time(frame_clock *clock, platform_window *window, bool fps_lock);
// "--fixed-fps N": time is the number of unpaused frames over N and every
// delta is 1/N, whatever the clock says; nothing sleeps, not even with the
// frame-rate lock. start_fixed_time gives the first frame its delta.
void start_fixed_time(frame_clock *clock, platform_window *window, int32_t fps);
void update_fixed_time(frame_clock *clock, platform_window *window, int32_t fps);
