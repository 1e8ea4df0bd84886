// The objects the entry point owns for the whole run, reachable from the
// render code that runs inside the loop.
#pragma once

#include "launcher/platform_window.h"
#include "vk_utils/vk_device.h"
#include "vk_utils/vk_swapchain.h"

struct launcher_context {
    VkInstance instance;
    vk_physical_device *phy;
    vk_device *dev;
    vk_swapchain *swapchain;
    platform_window *window;
    // 1 once the run has failed (a frame, the X connection), else 0.
    int exit_status;
};

extern launcher_context launcher;
