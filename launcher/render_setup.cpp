#include "launcher/render_setup.h"

#include "launcher/gpu_wait.h"
#include "launcher/launcher_context.h"
#include "launcher/platform.h"
#include "launcher/platform/headless.h"
#include "launcher/run_stats.h"
#include "launcher/scene.h"
#include "vk_utils/vk_barrier.h"
#include "vk_utils/vk_transfer.h"

bool render_setup_done;
VkCommandBuffer buffer_cmd_buffers[4];
VkQueue buffer_queues[4];
VkSemaphore sem_wait_render;
VkSemaphore sem_wait_post_process;
VkFence buffer_fence;

static VkResult create_semaphore(VkSemaphore *semaphore)
{
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    return vkCreateSemaphore(launcher.dev->device, &info, nullptr, semaphore);
}

// The pool entry of the family that draws: the first that presents to the
// surface, or in a headless run the first with graphics.
static int32_t drawing_pool_entry()
{
    if (launcher.headless != nullptr)
        return vk_graphics_pool_entry(launcher.dev);
    return vk_presentable_pool_entry(launcher.phy, launcher.dev, launcher.swapchain->surface);
}

// The buffer passes use command buffers 1 to 4 of the presentable family's pool.
static bool take_buffer_pass_commands()
{
    vk_device *dev = launcher.dev;
    int32_t entry = drawing_pool_entry();
    if (entry < 0) {
        printf("No presentable queue families.  You should have got this error in vk_render_get_essentials "
               "before.\n");
        return false;
    }
    const vk_commands *pool = &dev->command_pools[entry];
    if (pool->buffer_count < command_buffers_needed || pool->queue_count == 0) {
        printf("The presentable queue family has %u command buffers; the launcher needs %u.\n", pool->buffer_count,
               command_buffers_needed);
        return false;
    }
    for (uint32_t n = 0; n < 4; ++n) {
        buffer_queues[n] = pool->queues[0];
        buffer_cmd_buffers[n] = pool->buffers[n + 1];
    }
    return true;
}

// Moves every off-screen image into the sampled layout, cleared to zero on
// the way by its own pass's render pass, all in one submission with one
// wait. A transition from the undefined layout leaves the contents
// undefined, and the first frame after every set-up samples outputs that no
// pass has drawn yet: without the clear a pass that feeds on its own output
// would start from leftover memory, NaNs included. (On lavapipe it also
// spares the first frames a storm of page faults: pages that were first read
// as zero and then written.)
vk_error clear_buffer_pass_images(uint32_t pass_mask)
{
    vk_device *dev = launcher.dev;
    vk_error retval = vk_render_begin_one_shot(&essentials);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval,
                        "Couldn't begin recording a command buffer to transition the off-screen color image\n");
        return retval;
    }
    VkCommandBuffer cmd = essentials.cmd_buffer;
    for (uint32_t i = 0; i < offscreen_buffer_count; ++i) {
        if ((pass_mask & 1u << (i / 2)) == 0)
            continue;
        const vk_offscreen_buffers *record = &offscreen_buffers[i];
        vk_cmd_image_barrier(cmd, {record->color.image, VK_IMAGE_LAYOUT_UNDEFINED,
                                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                   VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                   vk_first_color_level});
        vk_cmd_begin_cleared_render_pass(cmd, offscreen_render_passes[i / 2], record->framebuffer,
                                         record->surface_size);
        vkCmdEndRenderPass(cmd);
        vk_cmd_image_barrier(cmd, {record->color.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                   VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, vk_first_color_level});
    }
    return vk_render_submit_and_wait(dev, &essentials, "clear the off-screen color image", nullptr);
}

void render_setup()
{
    platform_window *window = launcher.window;
    vk_device *dev = launcher.dev;

    essentials.wait_hook = gpu_wait_hook(window);
    int got = launcher.headless != nullptr ? headless_get_essentials(&essentials, dev, launcher.headless)
                                           : vk_render_get_essentials(&essentials, launcher.phy, dev,
                                                                      launcher.swapchain);
    if (got != 0) {
        vk_render_cleanup_essentials(&essentials, dev);
        return;
    }

    if (!render_setup_done && !take_buffer_pass_commands()) {
        vk_render_cleanup_essentials(&essentials, dev);
        return;
    }
    if (!render_setup_done && launcher.stats != nullptr) {
        uint32_t family = dev->command_pools[drawing_pool_entry()].queue_family_index;
        if (!stats_setup(launcher.stats, launcher.phy, dev, family, get_time_ms())) {
            vk_render_cleanup_essentials(&essentials, dev);
            return;
        }
    }

    vk_error retval = create_scene(window->reload_shaders_on_resize);
    if (!vk_error_is_success(&retval)) {
        free_scene();
        vk_render_cleanup_essentials(&essentials, dev);
        return;
    }

    retval = clear_buffer_pass_images(all_buffer_passes);
    if (!vk_error_is_success(&retval)) {
        free_scene();
        vk_render_cleanup_essentials(&essentials, dev);
        return;
    }

    if (!render_setup_done) {
        retval = {};
        VkResult res = create_semaphore(&sem_wait_render);
        vk_error_set_vkresult_here(&retval.error, res);
        if (res != VK_SUCCESS) {
            vk_error_printf(stdout, &retval, "Failed to create wait-render semaphore\n");
            render_cleanup(sem_wait_render, sem_wait_post_process, buffer_fence);
            return;
        }
        res = create_semaphore(&sem_wait_post_process);
        vk_error_set_vkresult_here(&retval.error, res);
        if (res != VK_SUCCESS) {
            vk_error_printf(stdout, &retval, "Failed to create wait-post-process semaphore\n");
            render_cleanup(sem_wait_render, sem_wait_post_process, buffer_fence);
            return;
        }
        VkFenceCreateInfo fence_info = {};
        fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        fence_info.flags = 0;
        res = vkCreateFence(dev->device, &fence_info, nullptr, &buffer_fence);
        vk_error_set_vkresult_here(&retval.error, res);
        if (res != VK_SUCCESS) {
            vk_error_printf(stdout, &retval, "Failed to create fence\n");
            render_cleanup(sem_wait_render, sem_wait_post_process, buffer_fence);
            return;
        }
    }

    render_setup_done = true;
    window->prepared = true;
    window->resize_event = false;
}

void render_cleanup(VkSemaphore first, VkSemaphore second, VkFence fence)
{
    vk_device *dev = launcher.dev;
    if (dev == nullptr || dev->device == VK_NULL_HANDLE)
        return;
    vkDeviceWaitIdle(dev->device);
    if (fence != VK_NULL_HANDLE)
        vkDestroyFence(dev->device, fence, nullptr);
    if (second != VK_NULL_HANDLE)
        vkDestroySemaphore(dev->device, second, nullptr);
    if (first != VK_NULL_HANDLE)
        vkDestroySemaphore(dev->device, first, nullptr);
    // The module's handles name destroyed objects now; forget them so that a
    // later clean-up cannot release them again.
    auto forget = [](auto &handle, auto released) {
        if (handle == released)
            handle = VK_NULL_HANDLE;
    };
    forget(sem_wait_render, first);
    forget(sem_wait_render, second);
    forget(sem_wait_post_process, first);
    forget(sem_wait_post_process, second);
    forget(buffer_fence, fence);
    if (launcher.stats != nullptr)
        stats_free(launcher.stats, dev);
    // The once-only objects must be made again by the next set-up.
    render_setup_done = false;
    free_scene();
    vk_render_cleanup_essentials(&essentials, dev);
}

bool recreate_chain_semaphores()
{
    vk_device *dev = launcher.dev;
    vkDestroySemaphore(dev->device, sem_wait_render, nullptr);
    vkDestroySemaphore(dev->device, sem_wait_post_process, nullptr);
    sem_wait_render = VK_NULL_HANDLE;
    sem_wait_post_process = VK_NULL_HANDLE;
    vk_error retval = {};
    VkResult res = create_semaphore(&sem_wait_render);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res != VK_SUCCESS) {
        vk_error_printf(stdout, &retval, "Failed to create wait-render semaphore\n");
        return false;
    }
    res = create_semaphore(&sem_wait_post_process);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res != VK_SUCCESS) {
        vk_error_printf(stdout, &retval, "Failed to create wait-post-process semaphore\n");
        return false;
    }
    return true;
}
