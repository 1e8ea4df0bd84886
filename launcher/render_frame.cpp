#include "launcher/render_frame.h"

#include <utility>

#include "launcher/error_overlay.h"
#include "launcher/frame_readback.h"
#include "launcher/frame_timing.h"
#include "launcher/key_state.h"
#include "launcher/platform.h"
#include "launcher/render_setup.h"
#include "launcher/run_stats.h"
#include "vk_utils/vk_transfer.h"

uint32_t binding4_record(uint32_t pass, uint32_t m, int32_t p)
{
    uint32_t pp = static_cast<uint32_t>(p);
    if (pass >= buffer_pass_count || m < pass)
        return 2 * m + pp;  // this frame's output
    return 2 * m + 1 - pp;  // the previous frame's output
}

namespace {

void update_frame_uniforms(renderer *r)
{
    apply_scripted_mouse(&r->mouse, r->frame_limit, r->window);
    local_date date;
    get_local_date(&date);
    fill_frame_uniforms(&r->uniforms, r->window, &date, r->surface_not_unorm, &r->previous_left_button);
}

// Waits as long as the GPU needs (vk_wait.h); false after a real error.
bool wait_for_fence(renderer *r, VkFence fence, const char *message)
{
    VkResult res = vk_wait_for_fence(r->dev->device, fence, &r->essentials.wait_hook);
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

// What channel n of pass `pass` samples this frame: its image, and its own
// sampler where the directive named one.
VkDescriptorImageInfo channel_descriptor(const renderer *r, uint32_t pass, const channel_binding &c)
{
    const vk_image *image = nullptr;
    switch (c.kind) {
    case CHANNEL_TEXTURE: image = c.no_vflip ? &r->unflipped[c.index] : &r->textures[c.index]; break;
    case CHANNEL_BUFFER: {
        uint32_t record = binding4_record(pass, c.index, r->pingpong_index);
        image = &r->passes[record / 2].images[record % 2].color;
        break;
    }
    case CHANNEL_KEYBOARD: image = &r->textures[keyboard_texture_index]; break;
    case CHANNEL_CUBEMAP: image = &r->cubemaps[c.index]; break;
    }
    VkDescriptorImageInfo info = sampled(image);
    if (c.filter != FILTER_DEFAULT || c.wrap != WRAP_DEFAULT) {
        channel_binding full = channel_sampling(c);
        info.sampler = r->channel_samplers[full.filter - 1][full.wrap - 1];
    }
    return info;
}

void write_descriptors(renderer *r, VkDescriptorSet set, uint32_t pass)
{
    VkDescriptorImageInfo files[file_texture_count];
    VkDescriptorImageInfo buffers[buffer_pass_count];
    VkDescriptorImageInfo keyboard = sampled(&r->textures[keyboard_texture_index]);
    VkDescriptorImageInfo channels[channel_count];
    for (uint32_t i = 0; i < file_texture_count; ++i)
        files[i] = sampled(&r->textures[i]);
    for (uint32_t m = 0; m < buffer_pass_count; ++m) {
        uint32_t record = binding4_record(pass, m, r->pingpong_index);
        buffers[m] = sampled(&r->passes[record / 2].images[record % 2].color);
    }
    const pass_record *record = &r->passes[pass];

    constexpr uint32_t most = 3 + channel_count;
    VkWriteDescriptorSet writes[most] = {};
    const VkDescriptorImageInfo *infos[most] = {files, buffers, &keyboard};
    uint32_t bindings[most] = {0, 4, 8};
    uint32_t counts[most] = {file_texture_count, buffer_pass_count, 1};
    uint32_t write_count = 3;
    if (record->channel_bindings)
        for (uint32_t c = 0; c < channel_count; ++c, ++write_count) {
            channels[c] = channel_descriptor(r, pass, record->channels[c]);
            infos[write_count] = &channels[c];
            bindings[write_count] = first_channel_binding + c;
            counts[write_count] = 1;
        }
    for (uint32_t w = 0; w < write_count; ++w) {
        writes[w].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[w].dstSet = set;
        writes[w].dstBinding = bindings[w];
        writes[w].dstArrayElement = 0;
        writes[w].descriptorCount = counts[w];
        writes[w].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[w].pImageInfo = infos[w];
    }
    vkUpdateDescriptorSets(r->dev->device, write_count, writes, 0, nullptr);
}

// Everything a pass records between its render pass begin and end.
void record_pass_draw(renderer *r, VkCommandBuffer cmd, uint32_t n, VkFramebuffer framebuffer, VkExtent2D size)
{
    const pass_record *pass = &r->passes[n];
    vk_cmd_begin_cleared_render_pass(cmd, frame_render_pass(pass), framebuffer, size);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pass->pipeline.pipeline);
    write_descriptors(r, pass->descriptor_set, n);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pass->layout.pipeline_layout, 0, 1,
                            &pass->descriptor_set, 0, nullptr);
    VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &r->geometry[0].buffer, &offset);
    vkCmdBindIndexBuffer(cmd, r->geometry[1].buffer, 0, VK_INDEX_TYPE_UINT16);
    VkViewport viewport = {0, 0, static_cast<float>(size.width), static_cast<float>(size.height), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    VkRect2D scissor = {{0, 0}, size};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdPushConstants(cmd, pass->layout.pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof r->uniforms,
                       &r->uniforms);
    vkCmdDrawIndexed(cmd, 3, 1, 0, 0, 0);
    vkCmdEndRenderPass(cmd);
}

// "--stats": timestamps around pass n (4: the image pass) of this frame.
void begin_pass_timing(renderer *r, VkCommandBuffer cmd, uint32_t pass)
{
    if (r->stats != nullptr)
        stats_pass_begin(r->stats, cmd, static_cast<uint32_t>(r->pingpong_index), pass);
}

void end_pass_timing(renderer *r, VkCommandBuffer cmd, uint32_t pass)
{
    if (r->stats != nullptr)
        stats_pass_end(r->stats, cmd, static_cast<uint32_t>(r->pingpong_index), pass);
}

bool submit_buffer_pass(renderer *r, uint32_t n, VkCommandBuffer cmd)
{
    frame_sync *sync = &r->sync;
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.pWaitDstStageMask = &wait_stage;
    submit.signalSemaphoreCount = 1;

    if (n == 0) {
        if (sync->chain_signalled && !wait_for_fence(r, sync->buffer_fence, "Wait for main fence failed\n"))
            return false;
        submit.waitSemaphoreCount = sync->chain_signalled ? 1 : 0;
        submit.pWaitSemaphores = &sync->wait_post_process;
        submit.pSignalSemaphores = &sync->wait_render;
    } else {
        if (!wait_for_fence(r, sync->buffer_fence, "Wait for buf fence failed\n"))
            return false;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &sync->wait_render;
        submit.pSignalSemaphores = &sync->wait_post_process;
    }

    if (!vk_error_check_here(vkResetFences(r->dev->device, 1, &sync->buffer_fence), "Failed to reset fence\n"))
        return false;
    VkResult res = vkQueueSubmit(sync->queues[n], 1, &submit, sync->buffer_fence);
    if (!vk_error_check_here(res, "BUF: Failed to submit BUF%u\n", n))
        return false;
    if (n == 0)
        sync->chain_signalled = true;
    else
        std::swap(sync->wait_render, sync->wait_post_process);
    return true;
}

bool render_buffer_pass(renderer *r, uint32_t n)
{
    VkCommandBuffer cmd = r->sync.commands[n];
    pass_record *pass = &r->passes[n];
    vk_offscreen_buffers *target = &pass->images[r->pingpong_index];

    if (n == 0) {
        vk_error waited = vk_render_wait_for_last_submission(&r->essentials, r->dev);
        if (!vk_error_report_lines(&waited)) {
            printf("Error on rendering buffers \n");
            return false;
        }
        frame_readback_caught_up(r);
    }
    // The previous frame is done on the GPU now: its timestamps can be read.
    if (n == 0 && r->stats != nullptr)
        stats_collect(r->stats, r->dev, static_cast<uint32_t>(1 - r->pingpong_index));

    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = 0;
    if (!vk_error_check_here(vkBeginCommandBuffer(cmd, &begin), "BUF: Couldn't even begin recording a command buffer\n")) {
        printf("Error on rendering buffers \n");
        return false;
    }

    // A pass without shaders draws nothing, but its submission still
    // carries the semaphore chain to the next pass.
    begin_pass_timing(r, cmd, n);
    if (pass->active) {
        offscreen_barrier(cmd, target->color.image, true);
        record_pass_draw(r, cmd, n, target->framebuffer, target->surface_size);
        offscreen_barrier(cmd, target->color.image, false);
    }
    end_pass_timing(r, cmd, n);
    VkResult res = vkEndCommandBuffer(cmd);
    if (!vk_error_check_here(res, "BUF: Couldn't end recording the command buffer of BUF%u\n", n)) {
        printf("Error on rendering buffers \n");
        return false;
    }
    return submit_buffer_pass(r, n, cmd);
}

enum frame_end { FRAME_DRAWN, FRAME_NOT_DRAWN, FRAME_FAILED };

// The image pass into the target's next image, the read-back the frame
// wants (before the image is shown), and the showing.
frame_end render_image_pass(renderer *r)
{
    const render_target *target = &r->target;
    vk_render_essentials *ess = &r->essentials;
    uint32_t image_index = 0;
    target_status begun = target->ops->begin_frame(target->self, ess, r->dev, &image_index);
    if (begun == TARGET_NEEDS_REBUILD) {
        r->state = RENDERER_NEEDS_REBUILD;
        r->sync.chain_signalled = false;
        return FRAME_NOT_DRAWN;
    }
    if (begun == TARGET_FAILED)
        return FRAME_FAILED;

    const vk_graphics_buffers *framebuffer = &r->passes[image_pass].framebuffers[image_index];
    begin_pass_timing(r, ess->cmd_buffer, image_pass);
    record_pass_draw(r, ess->cmd_buffer, image_pass, framebuffer->framebuffer, framebuffer->surface_size);
    end_pass_timing(r, ess->cmd_buffer, image_pass);

    VkImageLayout layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    frame_readback_plan readback = record_frame_readback(r, image_index, &layout);
    // After the read-back: the band is for the window only.
    record_error_overlay(r, ess, image_index, &layout);
    target_status shown = target->ops->end_frame(target->self, ess, r->dev, image_index, layout,
                                                 r->sync.wait_render, r->sync.wait_post_process);
    if (shown == TARGET_FAILED)
        return FRAME_FAILED;
    // A swapchain out of date after the frame was submitted: the frame
    // counts, and the next one waits for the rebuild.
    if (shown == TARGET_NEEDS_REBUILD)
        r->state = RENDERER_NEEDS_REBUILD;
    return finish_frame_readback(r, &readback) ? FRAME_DRAWN : FRAME_FAILED;
}

bool upload_keyboard(renderer *r)
{
    keyboard_state *keys = &r->window->keys;
    if (!keys->dirty) {
        keyboard_frame_starts(keys);
        return true;
    }
    vk_error waited = vk_render_wait_for_last_submission(&r->essentials, r->dev);
    if (!vk_error_report_lines(&waited))
        return false;
    keyboard_frame_starts(keys);
    vk_error res = vk_render_update_texture(r->phy, r->dev, &r->essentials, &r->textures[keyboard_texture_index],
                                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, keys->pixels, "iKeyboard");
    vk_error_report(stdout, &res);
    return vk_error_is_success(&res);
}

// The restart key: the frame about to be drawn is frame 0 at the start
// time, over cleared buffers.
bool restart_if_asked(renderer *r)
{
    if (!r->clock.restart)
        return true;
    restart_time(&r->clock, r->window);
    vk_error waited = vk_render_wait_for_last_submission(&r->essentials, r->dev);
    if (!vk_error_report_lines(&waited))
        return false;
    if (r->sync.chain_signalled && !wait_for_fence(r, r->sync.buffer_fence, "Wait for buf fence failed\n"))
        return false;
    vk_error cleared = clear_buffer_pass_images(r, all_buffer_passes);
    vk_error_report(stdout, &cleared);
    return vk_error_is_success(&cleared);
}

}  // namespace

bool render_frame(renderer *r)
{
    platform_window *window = r->window;
    if (r->state != RENDERER_SET_UP)
        return true;
    if (!restart_if_asked(r))
        return false;

    update_frame_uniforms(r);
    if (!upload_keyboard(r))
        return false;
    for (uint32_t n = 0; n < buffer_pass_count; ++n)
        if (!render_buffer_pass(r, n))
            return false;

    frame_end end = render_image_pass(r);
    if (end == FRAME_FAILED)
        return false;
    if (end == FRAME_NOT_DRAWN)
        return true;  // the target must be rebuilt first

    if (r->stats != nullptr)
        stats_frame_done(r->stats, static_cast<uint32_t>(r->pingpong_index), get_time_ms(), stdout);
    if (r->fixed_fps > 0)
        update_fixed_time(&r->clock, window, r->fixed_fps);
    else
        update_time(&r->clock, window, window->fps_lock);
    reset_pressed_keys(&window->keys);
    window->input_event = false;
    r->pingpong_index = (r->pingpong_index + 1) % 2;
    return true;
}
