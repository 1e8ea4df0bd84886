// The headless layer: no window system at all. The image pass draws into an
// off-screen colour image in place of a swapchain image, and "presenting" a
// frame copies that image into a host-visible one that the program reads
// back. It needs no surface or swapchain extension.
#pragma once

#include "vk_utils/vk_memory.h"
#include "vk_utils/vk_render_essentials.h"

// The same format as the window's usual swapchain, so that the image pass
// computes the same bytes and the shaders see the same state flags.
constexpr VkFormat headless_format = VK_FORMAT_B8G8R8A8_UNORM;

struct headless_target {
    VkExtent2D extent;
    vk_image color;     // the image pass's target
    vk_image readback;  // linear, host-visible: where written frames are copied
    void *mapped;       // readback's memory, mapped for the whole run
    VkSubresourceLayout readback_layout;
};

// Makes both images; the caller fills nothing but passes the size.
vk_error headless_create_target(vk_physical_device *phy, vk_device *dev, headless_target *target,
                                VkExtent2D extent);
void headless_free_target(vk_device *dev, headless_target *target);

// The essentials of a headless run: the target's one image, and the first
// queue and command buffer of the device's first graphics pool.
int headless_get_essentials(vk_render_essentials *ess, vk_device *dev, const headless_target *target);

// Waits for the previous image pass, begins the essentials' command buffer
// and moves the target into the colour-attachment layout.
VkResult headless_start_frame(vk_render_essentials *ess, vk_device *dev);
// Ends the image pass's command buffer and submits it (waiting on wait_sem,
// signalling signal_sem). With pixels, also copies the picture into the
// read-back image, waits for it and stores it as packed RGBA, top row first.
VkResult headless_finish_frame(headless_target *target, vk_render_essentials *ess, vk_device *dev,
                               VkSemaphore wait_sem, VkSemaphore signal_sem, uint8_t *pixels);
