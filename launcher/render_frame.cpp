#include "launcher/render_frame.h"

#include <utility>

#include "launcher/key_state.h"
#include "launcher/frame_timing.h"
#include "launcher/launcher_context.h"
#include "launcher/platform/headless.h"
#include "launcher/platform.h"
#include "launcher/render_setup.h"
#include "launcher/run_stats.h"
#include "launcher/scene.h"
#include "launcher/screenshot.h"
#include "vk_utils/vk_transfer.h"

frame_uniforms current_frame_uniforms;
int32_t pingpong_index;
bool first_buffer_submission = true;
bool screenshot_requested;
static bool prev_left_button;

void update_frame_uniforms(const platform_window *window)
{
    local_date date;
    get_local_date(&date);
    fill_frame_uniforms(&current_frame_uniforms, window, &date, surface_not_unorm, &prev_left_button);
}

uint32_t binding4_record(uint32_t pass, uint32_t m, int32_t p)
{
    uint32_t pp = static_cast<uint32_t>(p);
    if (pass >= buffer_pass_count || m < pass)
        return 2 * m + pp;  // this frame's output
    return 2 * m + 1 - pp;  // the previous frame's output
}

namespace {

// Waits as long as the GPU needs (vk_wait.h); false after a real error.
bool wait_for_fence(VkFence fence, const char *message)
{
    VkResult res = vk_wait_for_fence(launcher.dev->device, fence, &essentials.wait_hook);
    return vk_error_check_here(res, "%s", message);
}

void offscreen_barrier(VkCommandBuffer cmd, VkImage image, bool before)
{
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = before ? VK_ACCESS_MEMORY_READ_BIT : VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = before ? VK_ACCESS_MEMORY_WRITE_BIT : VK_ACCESS_MEMORY_READ_BIT;
    barrier.oldLayout = before ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.newLayout = before ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkPipelineStageFlags src = before ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
    VkPipelineStageFlags dst = before ? VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    vkCmdPipelineBarrier(cmd, src, dst, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

VkDescriptorImageInfo sampled(const vk_image *image)
{
    return {image->sampler, image->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

void write_descriptors(VkDescriptorSet set, uint32_t pass)
{
    VkDescriptorImageInfo files[file_texture_count];
    VkDescriptorImageInfo buffers[buffer_pass_count];
    VkDescriptorImageInfo keyboard = sampled(&scene_textures[keyboard_texture_index]);
    for (uint32_t i = 0; i < file_texture_count; ++i)
        files[i] = sampled(&scene_textures[i]);
    for (uint32_t m = 0; m < buffer_pass_count; ++m)
        buffers[m] = sampled(&offscreen_buffers[binding4_record(pass, m, pingpong_index)].color);

    VkWriteDescriptorSet writes[3] = {};
    const VkDescriptorImageInfo *infos[3] = {files, buffers, &keyboard};
    const uint32_t bindings[3] = {0, 4, 8};
    const uint32_t counts[3] = {file_texture_count, buffer_pass_count, 1};
    for (int w = 0; w < 3; ++w) {
        writes[w].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[w].dstSet = set;
        writes[w].dstBinding = bindings[w];
        writes[w].dstArrayElement = 0;
        writes[w].descriptorCount = counts[w];
        writes[w].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[w].pImageInfo = infos[w];
    }
    vkUpdateDescriptorSets(launcher.dev->device, 3, writes, 0, nullptr);
}

// Everything a pass records between its render pass begin and end.
void record_pass_draw(VkCommandBuffer cmd, VkRenderPass render_pass, VkFramebuffer framebuffer, VkExtent2D size,
                      const vk_pipeline *pipeline, const vk_layout *layout, VkDescriptorSet set, uint32_t pass)
{
    vk_cmd_begin_cleared_render_pass(cmd, render_pass, framebuffer, size);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
    write_descriptors(set, pass);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout->pipeline_layout, 0, 1, &set, 0, nullptr);
    VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &scene_buffers[0].buffer, &offset);
    vkCmdBindIndexBuffer(cmd, scene_buffers[1].buffer, 0, VK_INDEX_TYPE_UINT16);
    VkViewport viewport = {0, 0, static_cast<float>(size.width), static_cast<float>(size.height), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    VkRect2D scissor = {{0, 0}, size};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdPushConstants(cmd, layout->pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof current_frame_uniforms,
                       &current_frame_uniforms);
    vkCmdDrawIndexed(cmd, 3, 1, 0, 0, 0);
    vkCmdEndRenderPass(cmd);
}

// "--stats": timestamps around pass n (4: the image pass) of this frame.
void begin_pass_timing(VkCommandBuffer cmd, uint32_t pass)
{
    if (launcher.stats != nullptr)
        stats_pass_begin(launcher.stats, cmd, static_cast<uint32_t>(pingpong_index), pass);
}

void end_pass_timing(VkCommandBuffer cmd, uint32_t pass)
{
    if (launcher.stats != nullptr)
        stats_pass_end(launcher.stats, cmd, static_cast<uint32_t>(pingpong_index), pass);
}

bool submit_buffer_pass(uint32_t n, VkCommandBuffer cmd)
{
    vk_device *dev = launcher.dev;
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.pWaitDstStageMask = &wait_stage;
    submit.signalSemaphoreCount = 1;

    if (n == 0) {
        if (!first_buffer_submission && !wait_for_fence(buffer_fence, "Wait for main fence failed\n"))
            return false;
        submit.waitSemaphoreCount = first_buffer_submission ? 0 : 1;
        submit.pWaitSemaphores = &sem_wait_post_process;
        submit.pSignalSemaphores = &sem_wait_render;
    } else {
        if (!wait_for_fence(buffer_fence, "Wait for buf fence failed\n"))
            return false;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &sem_wait_render;
        submit.pSignalSemaphores = &sem_wait_post_process;
    }

    vk_error retval = {};
    VkResult res = vkResetFences(dev->device, 1, &buffer_fence);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res != VK_SUCCESS) {
        vk_error_printf(stdout, &retval, "Failed to reset fence\n");
        return false;
    }
    res = vkQueueSubmit(buffer_queues[n], 1, &submit, buffer_fence);
    if (!vk_error_check_here(res, "BUF: Failed to submit BUF%u\n", n))
        return false;
    if (n == 0)
        first_buffer_submission = false;
    else
        std::swap(sem_wait_render, sem_wait_post_process);
    return true;
}

bool render_buffer_pass(uint32_t n)
{
    VkCommandBuffer cmd = buffer_cmd_buffers[n];
    uint32_t target = 2 * n + static_cast<uint32_t>(pingpong_index);
    vk_offscreen_buffers *record = &offscreen_buffers[target];

    if (n == 0 && vk_render_wait_for_last_submission(&essentials, launcher.dev) != VK_SUCCESS) {
        printf("Error on rendering buffers \n");
        return false;
    }
    // The previous frame is done on the GPU now: its timestamps can be read.
    if (n == 0 && launcher.stats != nullptr)
        stats_collect(launcher.stats, launcher.dev, static_cast<uint32_t>(1 - pingpong_index));

    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = 0;
    vk_error retval = {};
    VkResult res = vkBeginCommandBuffer(cmd, &begin);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res != VK_SUCCESS) {
        vk_error_printf(stdout, &retval, "BUF: Couldn't even begin recording a command buffer\n");
        printf("Error on rendering buffers \n");
        return false;
    }

    // A pass without shaders draws nothing, but its submission still
    // carries the semaphore chain to the next pass.
    begin_pass_timing(cmd, n);
    if (scene_pass_active[n]) {
        offscreen_barrier(cmd, record->color.image, true);
        record_pass_draw(cmd, buffer_frame_render_pass(n), record->framebuffer, record->surface_size,
                         &buffer_pipelines[n], &buffer_layouts[n], buffer_descriptor_sets[n], n);
        offscreen_barrier(cmd, record->color.image, false);
    }
    end_pass_timing(cmd, n);
    res = vkEndCommandBuffer(cmd);
    if (!vk_error_check_here(res, "BUF: Couldn't end recording the command buffer of BUF%u\n", n)) {
        printf("Error on rendering buffers \n");
        return false;
    }
    return submit_buffer_pass(n, cmd);
}

// Makes a new surface after the old one was lost; false when that fails.
bool replace_lost_surface()
{
    // A surface may be destroyed only after every swapchain made for it; the
    // rebuild that follows makes a new swapchain without an old one.
    vkDeviceWaitIdle(launcher.dev->device);
    vkDestroySwapchainKHR(launcher.dev->device, launcher.swapchain->swapchain, nullptr);
    launcher.swapchain->swapchain = VK_NULL_HANDLE;
    vkDestroySurfaceKHR(launcher.instance, launcher.swapchain->surface, nullptr);
    launcher.swapchain->surface = VK_NULL_HANDLE;
    vk_error res = vk_create_surface(launcher.instance, &launcher.swapchain->surface, launcher.window);
    if (!vk_error_is_success(&res)) {
        vk_error_printf(stdout, &res, "Could not create surface.\n");
        return false;
    }
    return true;
}

enum frame_end { FRAME_DRAWN, FRAME_NOT_DRAWN, FRAME_FAILED };

// The image pass into an acquired swapchain image, presentation, and what
// else wants the presented picture: a requested screenshot, the frame output.
frame_end present_to_window(platform_window *window)
{
    vk_device *dev = launcher.dev;
    uint32_t image_index = 0;
    VkResult res = vk_render_start(&essentials, dev, launcher.swapchain, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                   &image_index);
    if (res == VK_ERROR_OUT_OF_DATE_KHR) {
        window->resize_event = true;
        first_buffer_submission = true;
        return FRAME_NOT_DRAWN;
    }
    if (res == VK_ERROR_SURFACE_LOST_KHR) {
        if (!replace_lost_surface())
            return FRAME_FAILED;
        window->resize_event = true;
        first_buffer_submission = true;
        return FRAME_NOT_DRAWN;
    }
    if (res != VK_SUCCESS)
        return FRAME_FAILED;

    const vk_graphics_buffers *target = &graphics_buffers[image_index];
    begin_pass_timing(essentials.cmd_buffer, buffer_pass_count);
    record_pass_draw(essentials.cmd_buffer, main_frame_render_pass(), target->framebuffer, target->surface_size,
                     &main_pipeline, &main_layout, main_descriptor_set, buffer_pass_count);
    end_pass_timing(essentials.cmd_buffer, buffer_pass_count);

    res = vk_render_finish(&essentials, dev, launcher.swapchain, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, image_index,
                           sem_wait_render, sem_wait_post_process);
    if (res == VK_ERROR_OUT_OF_DATE_KHR) {
        window->resize_event = true;
    } else if (res == VK_ERROR_SURFACE_LOST_KHR) {
        if (!replace_lost_surface())
            return FRAME_FAILED;
        window->resize_event = true;
    } else if (res != VK_SUCCESS) {
        return FRAME_FAILED;
    }

    // After a lost surface the presented image went with its swapchain; the
    // request waits for the first frame of the rebuilt one.
    if (screenshot_requested && launcher.swapchain->swapchain != VK_NULL_HANDLE) {
        screenshot_requested = false;
        // One numbering for the whole run: the next screenshot goes on from the last.
        static screenshot_counter screenshots = {};
        vk_error shot = take_screenshot(launcher.phy, dev, launcher.swapchain, &essentials, image_index, &screenshots);
        if (!vk_error_is_success(&shot))
            return FRAME_FAILED;
    }

    if (frame_output_due(&launcher.output, window->frame) && launcher.swapchain->swapchain != VK_NULL_HANDLE) {
        VkExtent2D size = graphics_buffers[image_index].surface_size;
        uint8_t *pixels = frame_output_buffer(&launcher.output, size.width, size.height);
        if (pixels == nullptr)
            return FRAME_FAILED;
        bool done = false;
        vk_error read = read_presented_image(launcher.phy, dev, launcher.swapchain, &essentials, image_index, pixels,
                                             &done);
        if (!vk_error_is_success(&read))
            return FRAME_FAILED;
        if (!done) {
            launcher.output.failed = true;
            return FRAME_FAILED;
        }
        if (!write_frame(&launcher.output, size.width, size.height, window->frame))
            return FRAME_FAILED;
    }
    return FRAME_DRAWN;
}

// The image pass into the headless target; a frame that is written out is
// read back at once.
frame_end present_headless(platform_window *window)
{
    vk_device *dev = launcher.dev;
    if (headless_start_frame(&essentials, dev) != VK_SUCCESS)
        return FRAME_FAILED;
    const vk_graphics_buffers *target = &graphics_buffers[0];
    begin_pass_timing(essentials.cmd_buffer, buffer_pass_count);
    record_pass_draw(essentials.cmd_buffer, main_frame_render_pass(), target->framebuffer, target->surface_size,
                     &main_pipeline, &main_layout, main_descriptor_set, buffer_pass_count);
    end_pass_timing(essentials.cmd_buffer, buffer_pass_count);

    VkExtent2D size = target->surface_size;
    uint8_t *pixels = nullptr;
    if (frame_output_due(&launcher.output, window->frame)) {
        pixels = frame_output_buffer(&launcher.output, size.width, size.height);
        if (pixels == nullptr)
            return FRAME_FAILED;
    }
    if (headless_finish_frame(launcher.headless, &essentials, dev, sem_wait_render, sem_wait_post_process,
                              pixels) != VK_SUCCESS)
        return FRAME_FAILED;
    if (pixels != nullptr && !write_frame(&launcher.output, size.width, size.height, window->frame))
        return FRAME_FAILED;
    return FRAME_DRAWN;
}

}  // namespace

bool render_frame()
{
    platform_window *window = launcher.window;
    vk_device *dev = launcher.dev;
    if (!window->prepared)
        return true;

    update_frame_uniforms(window);

    if (keyboard_dirty) {
        if (vk_render_wait_for_last_submission(&essentials, launcher.dev) != VK_SUCCESS)
            return false;
        keyboard_frame_starts();
        vk_error res = vk_render_update_texture(launcher.phy, dev, &essentials, &scene_textures[keyboard_texture_index],
                                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, keyboard_pixels, "iKeyboard");
        if (!vk_error_is_success(&res))
            return false;
    } else {
        keyboard_frame_starts();
    }

    for (uint32_t n = 0; n < buffer_pass_count; ++n)
        if (!render_buffer_pass(n))
            return false;

    frame_end end = launcher.headless != nullptr ? present_headless(window) : present_to_window(window);
    if (end == FRAME_FAILED)
        return false;
    if (end == FRAME_NOT_DRAWN)
        return true;  // the swapchain must be rebuilt first

    if (launcher.stats != nullptr)
        stats_frame_done(launcher.stats, static_cast<uint32_t>(pingpong_index), get_time_ms(), stdout);
    if (launcher.fixed_fps > 0)
        update_fixed_time(window, launcher.fixed_fps);
    else
        update_time(window, window->fps_lock);
    reset_pressed_keys();
    window->input_event = false;
    pingpong_index = (pingpong_index + 1) % 2;
    return true;
}
