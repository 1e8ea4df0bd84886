// The main loop's decisions: key actions, the swapchain rebuild, the frame.
#pragma once

#include <cstdint>

#include "launcher/platform_window.h"
#include "vk_utils/vk_swapchain.h"

// Key codes (Windows virtual-key codes in both builds).
constexpr uint8_t key_escape = 27;
constexpr uint8_t key_space = 32;
constexpr uint8_t key_digit_0 = 48;
constexpr uint8_t key_digit_1 = 49;
constexpr uint8_t key_z = 90;

extern bool screenshot_key_armed;
// "--frames N": the loop ends after this many drawn frames; 0 never.
extern int32_t frame_limit;

// Releases, in order, the swapchain and surface (only the surface when the
// device was never made), the device, the window-system objects, the instance.
void platform_cleanup(VkInstance instance, vk_device *dev, vk_swapchain *swapchain, platform_window *window);

void apply_key_toggles(platform_window *window);

enum resize_outcome { RESIZE_DONE, RESIZE_DEVICE_LOST };
// Rebuilds the swapchain and everything that depends on it, once per
// request: the loops call it while resize_event is set (a new window size;
// anything else that wants the scene made again, such as a changed shader
// file, sets the flag too), and it clears the flag whether or not the
// set-up succeeded. On
// RESIZE_DEVICE_LOST the device, swapchain, surface, window and instance are
// already released and must not be touched again.
resize_outcome handle_resize(platform_window *window);

// "--frames N" promises an end: when the set-up has failed, so that no frame
// can come until the window changes, prints why and returns true (the run
// then ends with status 1).
bool frames_cannot_come(const platform_window *window);

// Draws one frame when prepared; sets quit when the frame failed (exit
// status 1) or the frame limit has been reached.
void draw_frame(platform_window *window);

// Reports the lost connection to the display once and ends the run with
// status 1.
void end_on_lost_connection(platform_window *window);

// The headless loop: frames until quit, with no input; returns the exit status.
int run_headless_loop(platform_window *window);

#ifndef _WIN32
// The Linux loop; returns the process exit status.
int run_main_loop(platform_window *window);
#endif
