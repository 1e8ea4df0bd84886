// What one frame needs to reach the screen: the swapchain images, a queue
// that presents, one command buffer, two semaphores and a fence.
#pragma once

#include "vk_utils/vk_swapchain.h"
#include "vk_utils/vk_wait.h"

struct vk_render_essentials {
    VkImage *images;
    uint32_t image_count;
    VkQueue present_queue;
    VkCommandBuffer cmd_buffer;
    VkSemaphore sem_post_acquire;
    VkSemaphore sem_pre_submit;
    VkFence exec_fence;
    bool first_submission;
    // Filled by the caller; runs between the one-second steps of every wait
    // on this record's fence and acquisitions. Kept across a clean-up.
    vk_wait_hook wait_hook;
};

vk_error vk_render_get_essentials(vk_render_essentials *essentials, vk_physical_device *phy, vk_device *dev,
                                  const vk_swapchain *swapchain);
void vk_render_cleanup_essentials(vk_render_essentials *essentials, vk_device *dev);
// Waits until the GPU is done with the last submission of the essentials'
// command buffer, if there was one.
vk_error vk_render_wait_for_last_submission(vk_render_essentials *essentials, vk_device *dev);
// That wait, then the command buffer reset and begun for the next
// submission.
vk_error vk_render_begin_next_submission(vk_render_essentials *essentials, vk_device *dev);
// Acquire (VK_SUBOPTIMAL_KHR is recorded as a warning, with its line;
// VK_ERROR_OUT_OF_DATE_KHR without one) and begin the frame's commands.
vk_error vk_render_start(vk_render_essentials *essentials, vk_device *dev, const vk_swapchain *swapchain,
                         VkImageLayout to_layout, uint32_t *image_index);
// End, submit and present; out-of-date and surface loss are recorded
// without a line, for the caller to handle.
vk_error vk_render_finish(vk_render_essentials *essentials, vk_device *dev, const vk_swapchain *swapchain,
                          VkImageLayout from_layout, uint32_t image_index, VkSemaphore wait_sem,
                          VkSemaphore signal_sem);

// The command_pools entry of the first family that presents to the surface,
// or -1 with the reason printed by the caller.
int32_t vk_presentable_pool_entry(vk_physical_device *phy, vk_device *dev, VkSurfaceKHR surface);
