#include "launcher/error_overlay.h"

#include <cstdio>
#include <cstring>

#include "launcher/content_hash.h"
#include "launcher/gpu_wait.h"
#include "launcher/overlay_text.h"
#include "launcher/renderer.h"
#include "vk_utils/vk_barrier.h"

namespace {

// The byte order of the window's images; false for a format whose bytes
// the band cannot be written in.
bool band_order(VkFormat format, bool *bgra)
{
    switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB: *bgra = true; return true;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB: *bgra = false; return true;
    default: return false;
    }
}

uint64_t key_of(const std::vector<std::string> &lines, VkExtent2D extent)
{
    uint64_t key = content_hash(&extent, sizeof extent, lines.size());
    for (const std::string &line : lines)
        key = content_hash_continue(key, line.data(), line.size() + 1);
    return key == 0 ? 1 : key;
}

// The band for this size and these messages, in host-visible memory; false
// (reported once) when it cannot be made.
bool paint_band(renderer *r, VkExtent2D extent, bool bgra)
{
    error_overlay *o = &r->overlay;
    overlay_geometry geometry = overlay_geometry_for(extent.width, extent.height);
    std::vector<std::string> lines = fit_overlay_lines(o->messages, geometry.columns, geometry.rows);
    uint64_t key = key_of(lines, extent);
    if (key == o->painted_key)
        return o->band.buffer != VK_NULL_HANDLE;
    vk_free_buffers(r->dev, &o->band, 1);
    o->band = {};
    o->painted_key = key;
    o->band_height = overlay_band_height(geometry, static_cast<uint32_t>(lines.size()));
    if (o->band_height == 0)
        return false;
    o->band.size = extent.width * o->band_height * 4;
    o->band.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    o->band.host_visible = true;
    vk_error made = vk_create_buffers(r->phy, r->dev, &o->band, 1);
    void *mapped = nullptr;
    if (vk_error_is_success(&made) &&
        vkMapMemory(r->dev->device, o->band.buffer_mem, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
        paint_overlay_band(static_cast<uint8_t *>(mapped), extent.width, geometry, lines, bgra);
        vkUnmapMemory(r->dev->device, o->band.buffer_mem);
        return true;
    }
    if (!o->cannot_show_reported)
        printf("The window cannot show the errors: no memory for them\n");
    o->cannot_show_reported = true;
    vk_free_buffers(r->dev, &o->band, 1);
    o->band = {};
    return false;
}

}  // namespace

void overlay_show(renderer *r, std::vector<std::string> messages)
{
    r->overlay.messages = std::move(messages);
}

void record_error_overlay(renderer *r, vk_render_essentials *ess, uint32_t image_index, VkImageLayout *layout)
{
    error_overlay *o = &r->overlay;
    const render_target *target = &r->target;
    bool bgra = false;
    if (o->messages.empty() || target->ops->writable == nullptr || !target->ops->writable(target->self))
        return;
    if (!band_order(target->ops->format(target->self), &bgra)) {
        if (!o->cannot_show_reported)
            printf("The window cannot show the errors: its images are of format %lu\n",
                   static_cast<unsigned long>(target->ops->format(target->self)));
        o->cannot_show_reported = true;
        return;
    }
    VkExtent2D extent = target->ops->extent(target->self);
    if (!paint_band(r, extent, bgra))
        return;

    VkCommandBuffer cmd = ess->cmd_buffer;
    VkImage image = ess->images[image_index];
    // After the image pass, the read-back's copy, or a clear.
    bool after_read = *layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    bool after_write = *layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    vk_cmd_image_barrier(cmd, {image, *layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               after_read    ? VK_ACCESS_TRANSFER_READ_BIT
                               : after_write ? VK_ACCESS_TRANSFER_WRITE_BIT
                                             : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                               VK_ACCESS_TRANSFER_WRITE_BIT,
                               after_read || after_write ? VK_PIPELINE_STAGE_TRANSFER_BIT
                                                         : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT, vk_first_color_level});
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {extent.width, o->band_height < extent.height ? o->band_height : extent.height, 1};
    vkCmdCopyBufferToImage(cmd, o->band.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    *layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
}

bool draw_message_frame(renderer *r)
{
    const render_target *target = &r->target;
    r->overlay.message_frame_due = false;
    if (target->ops->writable == nullptr || !target->ops->writable(target->self))
        return true;
    vk_render_essentials ess = {};
    ess.wait_hook = gpu_wait_hook(r);
    if (!target->ops->get_essentials(target->self, &ess, r->phy, r->dev)) {
        vk_render_cleanup_essentials(&ess, r->dev);
        return false;
    }
    uint32_t image_index = 0;
    target_status begun = target->ops->begin_frame(target->self, &ess, r->dev, &image_index);
    if (begun != TARGET_OK) {
        vk_render_cleanup_essentials(&ess, r->dev);
        // Out of date: the rebuild that follows draws it again.
        return begun != TARGET_FAILED;
    }
    VkImage image = ess.images[image_index];
    vk_cmd_image_barrier(ess.cmd_buffer, {image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                          VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                          VK_PIPELINE_STAGE_TRANSFER_BIT, vk_first_color_level});
    VkClearColorValue dark = {};
    dark.float32[3] = 1.0f;
    vkCmdClearColorImage(ess.cmd_buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dark, 1,
                         &vk_first_color_level);
    VkImageLayout layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    record_error_overlay(r, &ess, image_index, &layout);
    target_status shown =
        target->ops->end_frame(target->self, &ess, r->dev, image_index, layout, VK_NULL_HANDLE, VK_NULL_HANDLE);
    // The essentials and the band go only once the GPU is done with them.
    vkDeviceWaitIdle(r->dev->device);
    vk_render_cleanup_essentials(&ess, r->dev);
    return shown != TARGET_FAILED;
}

void release_error_overlay(renderer *r)
{
    if (r->dev != nullptr && r->dev->device != VK_NULL_HANDLE)
        vk_free_buffers(r->dev, &r->overlay.band, 1);
    r->overlay.band = {};
    r->overlay.painted_key = 0;
}
