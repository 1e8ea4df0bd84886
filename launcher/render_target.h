// What the image pass draws into, behind one interface with two
// implementations: the window's swapchain (launcher/swapchain_target.cpp)
// and the off-screen image of a headless run (launcher/platform/headless.cpp).
// The frame path calls only these operations, so it never asks which target
// it has.
#pragma once

#include "vk_utils/vk_render_essentials.h"

struct platform_window;

enum target_status {
    TARGET_OK,
    TARGET_NEEDS_REBUILD,  // the frame was not drawn: the swapchain must be made again first
    TARGET_FAILED,         // reported; the run ends with status 1
};

struct render_target_ops {
    // The essentials for the frames: the target's images, the queue and
    // command buffer of the family that draws, the semaphores and fence.
    // Reports a failure and returns false.
    bool (*get_essentials)(void *self, vk_render_essentials *ess, vk_physical_device *phy, vk_device *dev);
    // The command_pools entry of the family that draws; -1 when there is none.
    int32_t (*drawing_pool_entry)(void *self, vk_physical_device *phy, vk_device *dev);
    VkExtent2D (*extent)(const void *self);
    VkFormat (*format)(const void *self);
    // Whether the drawn picture can be copied back to the host.
    bool (*readable)(const void *self);
    // Takes the next image (*image_index), waits for the essentials' last
    // submission and begins its command buffer with the image in the
    // colour-attachment layout.
    target_status (*begin_frame)(void *self, vk_render_essentials *ess, vk_device *dev, uint32_t *image_index);
    // Ends the command buffer (the image is in layout `now`), submits it
    // between the two chain semaphores, and shows the image.
    target_status (*end_frame)(void *self, vk_render_essentials *ess, vk_device *dev, uint32_t image_index,
                               VkImageLayout now, VkSemaphore wait_sem, VkSemaphore signal_sem);
    // Makes the target again for the window's current size (the swapchain;
    // nothing for an off-screen image). TARGET_NEEDS_REBUILD here: nothing
    // can be drawn at this size, the window is minimised until it changes.
    target_status (*resize)(void *self, vk_physical_device *phy, vk_device *dev, platform_window *window);
    // Releases what the target made on the device (before the device goes).
    void (*release)(void *self, VkInstance instance, vk_device *dev);
    // Whether a copy may write into its images after the image pass (the
    // window's error band); null: never.
    bool (*writable)(const void *self);
};

struct render_target {
    const render_target_ops *ops;
    void *self;
};
