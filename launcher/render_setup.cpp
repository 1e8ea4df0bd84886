#include "launcher/render_setup.h"

#include "launcher/launcher_context.h"
#include "launcher/scene.h"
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

// The buffer passes use command buffers 1 to 4 of the presentable family's pool.
static bool take_buffer_pass_commands()
{
    vk_device *dev = launcher.dev;
    int32_t entry = vk_presentable_pool_entry(launcher.phy, dev, launcher.swapchain->surface);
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

void render_setup()
{
    platform_window *window = launcher.window;
    vk_device *dev = launcher.dev;

    if (vk_render_get_essentials(&essentials, launcher.phy, dev, launcher.swapchain) != 0) {
        vk_render_cleanup_essentials(&essentials, dev);
        return;
    }

    if (!render_setup_done && !take_buffer_pass_commands()) {
        vk_render_cleanup_essentials(&essentials, dev);
        return;
    }

    vk_error retval = create_scene(window->reload_shaders_on_resize);
    if (!vk_error_is_success(&retval)) {
        free_scene();
        vk_render_cleanup_essentials(&essentials, dev);
        return;
    }

    for (uint32_t i = 0; i < offscreen_buffer_count; ++i) {
        retval = vk_render_transition_images(dev, &essentials, &offscreen_buffers[i].color, 1,
                                             VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                             VK_IMAGE_ASPECT_COLOR_BIT, "off-screen color");
        if (!vk_error_is_success(&retval)) {
            free_scene();
            vk_render_cleanup_essentials(&essentials, dev);
            return;
        }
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
