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
// Forgets the previous readings; for tests.
void reset_frame_timing();
