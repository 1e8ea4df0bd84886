// Frame timing: the clamped frame delta, pause-aware running time and the
// optional 30-frames-per-second limit. The clock and the sleep come from the
// platform layer (launcher/platform.h); tests link a fake one.
#pragma once

#include <cstdint>

#include "launcher/platform_window.h"

constexpr float minimum_frame_delta = 0.00010001f;

float get_frame_delta();
void limit_fps(int32_t target_fps);
void update_time(platform_window *window, bool fps_lock);
// "--fixed-fps N": time is the number of unpaused frames over N and every
// delta is 1/N, whatever the clock says; nothing sleeps, not even with the
// frame-rate lock. start_fixed_time gives the first frame its delta.
void start_fixed_time(platform_window *window, int32_t fps);
void update_fixed_time(platform_window *window, int32_t fps);
// Forgets the previous readings; for tests.
void reset_frame_timing();
