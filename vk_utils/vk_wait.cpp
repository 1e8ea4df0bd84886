/*
 * Repeats a one-second Vulkan wait until it ends in something other than a time-out, running the
 * caller's hook on the same thread between tries.
 */
#include "vk_utils/vk_wait.h"

static void run_step(const vk_wait_hook *hook, uint32_t seconds)
{
    // A null hook or a null step just means waiting without callbacks.
    if (hook != nullptr && hook->step != nullptr)
        hook->step(hook->context, seconds);
}

VkResult vk_wait_for_fence(VkDevice device, VkFence fence, const vk_wait_hook *hook)
{
    for (uint32_t seconds = 1;; ++seconds) {
        VkResult res = vkWaitForFences(device, 1, &fence, VK_TRUE, vk_wait_step_ns);
        if (res != VK_TIMEOUT)
            return res;
        run_step(hook, seconds);
    }
}

VkResult vk_acquire_next_image(VkDevice device, VkSwapchainKHR swapchain, VkSemaphore semaphore,
                               uint32_t *image_index, const vk_wait_hook *hook)
{
    // A time-out (or "not ready") signals nothing, so the call may be repeated.
    for (uint32_t seconds = 1;; ++seconds) {
        VkResult res = vkAcquireNextImageKHR(device, swapchain, vk_wait_step_ns, semaphore, VK_NULL_HANDLE,
                                             image_index);
        // VK_SUBOPTIMAL_KHR must return too: an image is already acquired and the semaphore has
        // its signal pending, so another try would reuse that semaphore wrongly.
        if (res != VK_TIMEOUT && res != VK_NOT_READY)
            return res;
        run_step(hook, seconds);
    }
}
