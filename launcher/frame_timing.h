// Frame timing: the clamped frame delta, pause-aware running time and the
// optional 30-frames-per-second limit. The clock and the sleep come from the
// platform layer (launcher/platform.h); tests link a fake one.
#pragma once

#include <cstdint>

#include "launcher/platform_window.h"

constexpr float minimum_frame_delta = 0.00010001f;

// The clock's readings that one frame's timing leaves for the next.
struct frame_clock {
    double previous_delta_reading;
    double previous_limit_reading;
    int64_t fixed_frames;  // unpaused frames under "--fixed-fps"
};

float get_frame_delta(frame_clock *clock);
void limit_fps(frame_clock *clock, int32_t target_fps);
void update_time(frame_clock *clock, platform_window *window, bool fps_lock);
// "--fixed-fps N": time is the number of unpaused frames over N and every
// delta is 1/N, whatever the clock says; nothing sleeps, not even with the
// frame-rate lock. start_fixed_time gives the first frame its delta.
void start_fixed_time(frame_clock *clock, platform_window *window, int32_t fps);
void update_fixed_time(frame_clock *clock, platform_window *window, int32_t fps);
