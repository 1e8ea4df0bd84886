// The window's target: its surface and swapchain. A lost surface is made
// again inside the frame; a swapchain out of date asks for a rebuild.
#pragma once

#include "launcher/render_target.h"
#include "vk_utils/vk_swapchain.h"

struct swapchain_target {
    VkInstance instance;
    vk_physical_device *phy;
    platform_window *window;
    vk_swapchain swapchain;
};

extern const render_target_ops swapchain_target_ops;

// The surface for the window; reported ("Could not create surface.") on failure.
bool swapchain_target_create_surface(swapchain_target *target);
// The first swapchain, after the device; reported on failure.
bool swapchain_target_create(swapchain_target *target, vk_device *dev);
