// Bringing the drawing machinery up (at start-up and after every swapchain
// rebuild) and tearing it down.
#pragma once

#include "vk_utils/vk_device.h"
#include "vk_utils/vk_error.h"

constexpr uint32_t command_buffers_needed = 5;  // the essentials' one and four buffer passes

extern bool render_setup_done;
extern VkCommandBuffer buffer_cmd_buffers[4];
extern VkQueue buffer_queues[4];
extern VkSemaphore sem_wait_render;
extern VkSemaphore sem_wait_post_process;
extern VkFence buffer_fence;

void render_setup();
// Clears both images of each buffer pass in the mask to zero, in one
// submission; prints what failed.
constexpr uint32_t all_buffer_passes = 0xF;
vk_error clear_buffer_pass_images(uint32_t pass_mask);
void render_cleanup(VkSemaphore first, VkSemaphore second, VkFence fence);
// Replaces the two chain semaphores by new unsignalled ones; used by the
// swapchain rebuild so that no semaphore is signalled twice without a wait.
bool recreate_chain_semaphores();
