// The headless target: no window system at all. The image pass draws into an
// off-screen colour image in place of a swapchain image, and "presenting" a
// frame is its submission. It needs no surface or swapchain extension.
#pragma once

#include "launcher/render_target.h"
#include "vk_utils/vk_memory.h"

// The same format as the window's usual swapchain, so that the image pass
// computes the same bytes and the shaders see the same state flags.
constexpr VkFormat headless_format = VK_FORMAT_B8G8R8A8_UNORM;

struct headless_target {
    VkExtent2D extent;
    vk_image color;  // the image pass's target
};

extern const render_target_ops headless_target_ops;

// Makes the colour image of the given size; reported on failure, and what
// was made is released by the target's release.
bool headless_create_target(vk_physical_device *phy, vk_device *dev, headless_target *target, VkExtent2D extent);
