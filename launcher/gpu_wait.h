// What the program does while the GPU takes longer than a second: it says
// so once, keeps reading window events and applying the key actions, and,
// when the user asked to quit and the frame is still not done a few seconds
// later (a shader that never finishes), ends at once.
#pragma once

#include "launcher/platform_window.h"
#include "vk_utils/vk_wait.h"

constexpr uint32_t forced_exit_seconds = 3;

// The hook for every wait of the program (the render essentials carry it).
vk_wait_hook gpu_wait_hook(platform_window *window);

// A step of a long wait; `seconds` as in vk_wait_hook.
void gpu_wait_step(void *window, uint32_t seconds);

// Before the orderly shut-down after the user asked to quit: waits, with the
// hook, for the last submitted frame, so that a frame that never finishes
// ends the program at once instead of hanging in the release.
void finish_frame_in_flight(platform_window *window);
