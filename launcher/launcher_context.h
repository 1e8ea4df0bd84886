// The objects the entry point owns for the whole run, reachable from the
// render code that runs inside the loop.
#pragma once

#include "launcher/frame_output.h"
#include "launcher/platform_window.h"
#include "vk_utils/vk_device.h"
#include "vk_utils/vk_swapchain.h"

struct headless_target;
struct run_stats;

struct launcher_context {
    VkInstance instance;
    vk_physical_device *phy;
    vk_device *dev;
    vk_swapchain *swapchain;  // all null handles in a headless run
    platform_window *window;
    // 1 once the run has failed (a frame, the X connection), else 0.
    int exit_status;
    headless_target *headless;  // a headless run's target in place of the swapchain; null with a window
    frame_output output;        // "--output"
    int32_t fixed_fps;          // "--fixed-fps N", 0 for the real clock
    run_stats *stats;           // "--stats"; null without
};

extern launcher_context launcher;
