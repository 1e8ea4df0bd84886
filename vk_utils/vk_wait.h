// Waits for the GPU without a deadline. A heavy shader on a slow GPU, or a
// process that was stopped for a while (Ctrl-Z, a debugger), lets a wait pass
// any time-out without anything being wrong, so a wait goes on in steps of
// one second until the GPU is done or reports a real error. Between the
// steps the caller's hook runs (the program reads its window events there).
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

struct vk_wait_hook {
    // Called after every step that ended without the work being done;
    // `seconds` counts the steps of this wait so far (1, 2, ...).
    void (*step)(void *context, uint32_t seconds);
    void *context;
};

constexpr uint64_t vk_wait_step_ns = 1000000000;

// vkWaitForFences on one fence; VK_SUCCESS once it is signalled, else the
// error that ended the wait. `hook` may be null.
VkResult vk_wait_for_fence(VkDevice device, VkFence fence, const vk_wait_hook *hook);

// vkAcquireNextImageKHR signalling `semaphore`; the acquisition's result
// (VK_SUCCESS, VK_SUBOPTIMAL_KHR or an error), never VK_TIMEOUT.
VkResult vk_acquire_next_image(VkDevice device, VkSwapchainKHR swapchain, VkSemaphore semaphore,
                               uint32_t *image_index, const vk_wait_hook *hook);
