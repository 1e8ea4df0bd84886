#include "launcher/render_setup.h"

#include "launcher/error_overlay.h"
#include "launcher/frame_readback.h"
#include "launcher/gpu_wait.h"
#include "launcher/platform.h"
#include "launcher/run_stats.h"
#include "launcher/scene.h"
#include "vk_utils/vk_barrier.h"
#include "vk_utils/vk_instance.h"
#include "vk_utils/vk_transfer.h"

namespace {

VkResult create_semaphore(renderer *r, VkSemaphore *semaphore)
{
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    return vkCreateSemaphore(r->dev->device, &info, nullptr, semaphore);
}

// The once-only objects exist from the first set-up that succeeded until
// the shut-down (or a set-up that failed in making them).
bool once_only_objects_made(const renderer *r)
{
    return r->sync.buffer_fence != VK_NULL_HANDLE;
}

// The buffer passes use command buffers 1 to 4 of the drawing family's pool.
bool take_buffer_pass_commands(renderer *r)
{
    vk_device *dev = r->dev;
    int32_t entry = r->target.ops->drawing_pool_entry(r->target.self, r->phy, dev);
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
    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        r->sync.queues[n] = pool->queues[0];
        r->sync.commands[n] = pool->buffers[n + 1];
    }
    return true;
}

bool create_chain_semaphores(renderer *r)
{
    if (!vk_error_check_here(create_semaphore(r, &r->sync.wait_render), "Failed to create wait-render semaphore\n"))
        return false;
    return vk_error_check_here(create_semaphore(r, &r->sync.wait_post_process),
                               "Failed to create wait-post-process semaphore\n");
}

bool create_sync_objects(renderer *r)
{
    if (!create_chain_semaphores(r))
        return false;
    VkFenceCreateInfo fence_info = {};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence_info.flags = 0;
    VkResult res = vkCreateFence(r->dev->device, &fence_info, nullptr, &r->sync.buffer_fence);
    return vk_error_check_here(res, "Failed to create fence\n");
}

// Replaces the two chain semaphores by new unsignalled ones: a frame that
// ended at the acquisition leaves one signalled that nothing will wait on.
bool recreate_chain_semaphores(renderer *r)
{
    VkDevice device = r->dev->device;
    vkDestroySemaphore(device, r->sync.wait_render, nullptr);
    vkDestroySemaphore(device, r->sync.wait_post_process, nullptr);
    r->sync.wait_render = VK_NULL_HANDLE;
    r->sync.wait_post_process = VK_NULL_HANDLE;
    return create_chain_semaphores(r);
}

// Releases the once-only objects and the scene, waiting for the device
// first; everything released is forgotten, so that nothing goes twice.
void release_render_objects(renderer *r)
{
    vk_device *dev = r->dev;
    if (dev == nullptr || dev->device == VK_NULL_HANDLE)
        return;
    vkDeviceWaitIdle(dev->device);
    vkDestroyFence(dev->device, r->sync.buffer_fence, nullptr);
    vkDestroySemaphore(dev->device, r->sync.wait_post_process, nullptr);
    vkDestroySemaphore(dev->device, r->sync.wait_render, nullptr);
    r->sync = {};
    if (r->stats != nullptr)
        stats_free(r->stats, dev);
    // The last output frame, drawn now; after a failure it is dropped.
    frame_readback_caught_up(r);
    if (r->exit_status == 0)
        flush_frame_readback(r);
    release_frame_readback(r);
    release_error_overlay(r);
    release_scene(r);
    vk_render_cleanup_essentials(&r->essentials, dev);
}

renderer_state set_up_everything(renderer *r)
{
    vk_device *dev = r->dev;
    r->essentials.wait_hook = gpu_wait_hook(r);
    if (!r->target.ops->get_essentials(r->target.self, &r->essentials, r->phy, dev)) {
        vk_render_cleanup_essentials(&r->essentials, dev);
        return RENDERER_NOT_SET_UP;
    }

    bool once = !once_only_objects_made(r);
    if (once && !take_buffer_pass_commands(r)) {
        vk_render_cleanup_essentials(&r->essentials, dev);
        return RENDERER_NOT_SET_UP;
    }
    if (once && r->stats != nullptr) {
        uint32_t family =
            dev->command_pools[r->target.ops->drawing_pool_entry(r->target.self, r->phy, dev)].queue_family_index;
        if (!stats_setup(r->stats, r->phy, dev, family, get_time_ms())) {
            vk_render_cleanup_essentials(&r->essentials, dev);
            return RENDERER_NOT_SET_UP;
        }
    }

    vk_error retval = create_scene(r, r->window->reload_shaders_on_resize);
    if (vk_error_is_success(&retval))
        retval = clear_buffer_pass_images(r, all_buffer_passes);
    if (!vk_error_is_success(&retval)) {
        vk_error_report(stdout, &retval);
        release_scene(r);
        vk_render_cleanup_essentials(&r->essentials, dev);
        return RENDERER_NOT_SET_UP;
    }

    if (once && !create_sync_objects(r)) {
        release_render_objects(r);
        return RENDERER_NOT_SET_UP;
    }
    return RENDERER_SET_UP;
}

}  // namespace

// Moves every off-screen image into the sampled layout, cleared to zero on
// the way by its own pass's render pass, all in one submission with one
// wait. A transition from the undefined layout leaves the contents
// undefined, and the first frame after every set-up samples outputs that no
// pass has drawn yet: without the clear a pass that feeds on its own output
// would start from leftover memory, NaNs included. (On lavapipe it also
// spares the first frames a storm of page faults: pages that were first read
// as zero and then written.)
vk_error clear_buffer_pass_images(renderer *r, uint32_t pass_mask)
{
    vk_error retval = vk_render_begin_one_shot(&r->essentials);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval,
                        "Couldn't begin recording a command buffer to transition the off-screen color image\n");
        return retval;
    }
    VkCommandBuffer cmd = r->essentials.cmd_buffer;
    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        if ((pass_mask & 1u << n) == 0)
            continue;
        const pass_record *pass = &r->passes[n];
        for (const vk_offscreen_buffers &record : pass->images) {
            vk_cmd_image_barrier(cmd, {record.color.image, VK_IMAGE_LAYOUT_UNDEFINED,
                                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
                                       VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                       VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, vk_first_color_level});
            vk_cmd_begin_cleared_render_pass(cmd, pass->clearing_render_pass, record.framebuffer,
                                             record.surface_size);
            vkCmdEndRenderPass(cmd);
            vk_cmd_image_barrier(cmd, {record.color.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                       VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, vk_first_color_level});
        }
    }
    return vk_render_submit_and_wait(r->dev, &r->essentials, "clear the off-screen color image", nullptr);
}

renderer_state render_setup(renderer *r)
{
    r->load_messages.clear();
    renderer_state state = set_up_everything(r);
    error_overlay *overlay = &r->overlay;
    if (state == RENDERER_SET_UP && overlay->from_setup) {
        overlay_show(r, {});
        overlay->from_setup = false;
    }
    // Under --watch a window with nothing to draw says why, until a save
    // fixes it.
    if (state != RENDERER_SET_UP && r->watch.enabled && !r->load_messages.empty()) {
        std::vector<std::string> lines = {"Nothing to draw until a save fixes the shaders"};
        lines.insert(lines.end(), r->load_messages.begin(), r->load_messages.end());
        overlay_show(r, std::move(lines));
        overlay->from_setup = true;
        overlay->message_frame_due = true;
    }
    return state;
}

rebuild_outcome render_rebuild(renderer *r)
{
    vk_device *dev = r->dev;
    // A set-up that failed before left the renderer not set up; the rebuild
    // still runs, so that a later resize can bring drawing back. Every
    // release below skips what does not exist.
    vkDeviceWaitIdle(dev->device);
    r->state = RENDERER_NOT_SET_UP;
    // The output frame still pending has the old size: it goes first.
    frame_readback_caught_up(r);
    if (!flush_frame_readback(r)) {
        r->window->quit = true;
        r->exit_status = 1;
    }
    release_frame_readback(r);
    release_error_overlay(r);
    release_sized_scene(r, r->window->reload_shaders_on_resize);
    vk_render_cleanup_essentials(&r->essentials, dev);

    if (once_only_objects_made(r)) {
        // Nothing can be drawn without them: the run ends, with status 1.
        if (!recreate_chain_semaphores(r)) {
            r->window->quit = true;
            r->exit_status = 1;
            return REBUILD_DONE;
        }
        r->sync.chain_signalled = false;
    }

    target_status made = r->target.ops->resize(r->target.self, r->phy, dev, r->window);
    if (made == TARGET_FAILED)
        return REBUILD_RUN_ENDS;
    // Minimised (TARGET_NEEDS_REBUILD): nothing until the window changes.
    if (made == TARGET_OK)
        r->state = render_setup(r);
    return REBUILD_DONE;
}

void finish_frame_in_flight(renderer *r)
{
    // After a failure a fence may never be signalled (its submission
    // failed); the release's own idle wait is enough then.
    if (r->exit_status != 0 || r->state != RENDERER_SET_UP || r->dev == nullptr)
        return;
    VkDevice device = r->dev->device;
    vk_wait_hook hook = gpu_wait_hook(r);
    if (r->sync.chain_signalled && r->sync.buffer_fence != VK_NULL_HANDLE)
        vk_wait_for_fence(device, r->sync.buffer_fence, &hook);
    if (!r->essentials.first_submission && r->essentials.exec_fence != VK_NULL_HANDLE)
        vk_wait_for_fence(device, r->essentials.exec_fence, &hook);
}

void renderer_shut_down(renderer *r)
{
    finish_frame_in_flight(r);
    if (r->dev != nullptr && r->dev->device != VK_NULL_HANDLE && r->stats != nullptr)
        stats_finish(r->stats, r->dev, stdout);
    release_render_objects(r);
    // Everything made on the device goes before the device itself.
    if (r->target.ops != nullptr)
        r->target.ops->release(r->target.self, r->instance, r->dev);
    if (r->dev != nullptr && r->dev->device != VK_NULL_HANDLE)
        vk_free_device(r->dev);
    if (r->window != nullptr)
        platform_destroy_window(r->window);
    vk_destroy_instance(r->instance);
    r->instance = VK_NULL_HANDLE;
    r->state = RENDERER_NOT_SET_UP;
}
