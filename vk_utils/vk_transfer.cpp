#include "vk_utils/vk_transfer.h"

#include <cstring>

#include "vk_utils/vk_barrier.h"

// The mark with which missing linear-blit support comes back from
// vk_render_create_mipmaps.
static bool is_missing_blit_mark(const vk_error *e)
{
    return e->error.type == ERROR_TYPE_PROBLEM && e->error.value == VK_PROBLEM_NO_LINEAR_BLIT;
}

vk_error vk_render_begin_one_shot(vk_render_essentials *ess)
{
    vk_error retval = {};
    vkResetCommandBuffer(ess->cmd_buffer, 0);
    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult res = vkBeginCommandBuffer(ess->cmd_buffer, &begin);
    vk_error_set_vkresult_here(&retval.error, res);
    return retval;
}

vk_error vk_render_copy_begin(vk_render_essentials *ess, const char *kind, const char *name)
{
    vk_error retval = vk_render_begin_one_shot(ess);
    if (!vk_error_is_success(&retval))
        vk_error_say_failure(&retval, "Couldn't begin recording a command buffer to copy the %s %s\n", name, kind);
    return retval;
}

vk_error vk_render_submit_and_wait(vk_device *dev, vk_render_essentials *ess, const char *what,
                                   const char *wait_failure)
{
    vk_error retval = {};
    VkResult res = vkEndCommandBuffer(ess->cmd_buffer);
    if (!vk_error_check_into_here(&retval, res, "Couldn't end recording a command buffer to %s\n", what))
        return retval;

    res = vkResetFences(dev->device, 1, &ess->exec_fence);
    if (!vk_error_check_into_here(&retval, res, "Failed to reset fence\n"))
        return retval;

    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &ess->cmd_buffer;
    res = vkQueueSubmit(ess->present_queue, 1, &submit, ess->exec_fence);
    if (!vk_error_check_into_here(&retval, res, "Couldn't submit a command buffer to %s\n", what))
        return retval;

    res = vk_wait_for_fence(dev->device, ess->exec_fence, &ess->wait_hook);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res != VK_SUCCESS) {
        if (wait_failure != nullptr)
            vk_error_say_failure(&retval, "%s", wait_failure);
        else
            vk_error_say_failure(&retval, "Wait for the GPU to %s failed\n", what);
    }
    return retval;
}

vk_error vk_render_copy_end(vk_device *dev, vk_render_essentials *ess)
{
    return vk_render_submit_and_wait(dev, ess, "finish a transfer", nullptr);
}

// The copy operations' end, naming what they copy in every report.
static vk_error copy_end(vk_device *dev, vk_render_essentials *ess, const char *kind, const char *name)
{
    char what[160];
    snprintf(what, sizeof what, "copy the %s %s", name, kind);
    return vk_render_submit_and_wait(dev, ess, what, nullptr);
}

vk_error vk_render_fill_memory(vk_device *dev, VkDeviceMemory memory, const void *source, uint64_t size,
                               const char *kind, const char *name)
{
    vk_error retval = {};
    void *mapped = nullptr;
    VkResult res = vkMapMemory(dev->device, memory, 0, size, 0, &mapped);
    if (!vk_error_check_into_here(&retval, res, "Failed to map memory of the %s %s\n", name, kind))
        return retval;
    memcpy(mapped, source, size);
    vkUnmapMemory(dev->device, memory);
    return retval;
}

vk_error vk_render_fill_buffer(vk_device *dev, vk_buffer *buffer, const void *source, uint64_t size,
                               const char *name)
{
    return vk_render_fill_memory(dev, buffer->buffer_mem, source, size, "buffer", name);
}

void vk_staging_name(char out[vk_staging_name_size], const char *name)
{
    snprintf(out, vk_staging_name_size, "staging %s", name);
}

vk_error vk_render_create_staging_buffer(vk_physical_device *phy, vk_device *dev, vk_buffer *staging,
                                         const void *source, uint32_t size, const char *name)
{
    *staging = {};
    staging->size = size;
    staging->usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    staging->host_visible = true;

    vk_error retval = vk_create_buffers(phy, dev, staging, 1);
    if (!vk_error_is_success(&retval)) {
        vk_error_say_failure(&retval, "Failed to create staging %s buffer\n", name);
        return retval;
    }
    char staging_name[vk_staging_name_size];
    vk_staging_name(staging_name, name);
    return vk_render_fill_buffer(dev, staging, source, size, staging_name);
}

vk_error vk_render_copy_buffer(vk_device *dev, vk_render_essentials *ess, vk_buffer *to, vk_buffer *from,
                               uint64_t size, const char *name)
{
    vk_error retval = vk_render_copy_begin(ess, "buffer", name);
    if (!vk_error_is_success(&retval))
        return retval;
    VkBufferCopy region = {0, 0, size};
    vkCmdCopyBuffer(ess->cmd_buffer, from->buffer, to->buffer, 1, &region);
    return copy_end(dev, ess, "buffer", name);
}

vk_error vk_render_copy_buffer_to_image(vk_device *dev, vk_render_essentials *ess, vk_image *to,
                                        VkImageLayout to_layout, vk_buffer *from, VkBufferImageCopy *region,
                                        const char *name)
{
    vk_error retval = vk_render_copy_begin(ess, "image", name);
    if (!vk_error_is_success(&retval))
        return retval;
    vkCmdCopyBufferToImage(ess->cmd_buffer, from->buffer, to->image, to_layout, 1, region);
    return copy_end(dev, ess, "image", name);
}

vk_error vk_render_copy_image(vk_device *dev, vk_render_essentials *ess, vk_image *to, VkImageLayout to_layout,
                              vk_image *from, VkImageLayout from_layout, VkImageCopy *region, const char *name)
{
    vk_error retval = vk_render_copy_begin(ess, "image", name);
    if (!vk_error_is_success(&retval))
        return retval;
    vkCmdCopyImage(ess->cmd_buffer, from->image, from_layout, to->image, to_layout, 1, region);
    return copy_end(dev, ess, "image", name);
}

vk_error vk_render_init_buffer(vk_physical_device *phy, vk_device *dev, vk_render_essentials *ess,
                               vk_buffer *buffer, const void *source, const char *name)
{
    vk_buffer staging;
    vk_error retval = vk_render_create_staging_buffer(phy, dev, &staging, source, buffer->size, name);
    if (vk_error_is_success(&retval))
        retval = vk_render_copy_buffer(dev, ess, buffer, &staging, buffer->size, name);
    vk_free_buffers(dev, &staging, 1);
    return retval;
}

static vk_error end_transition(vk_device *dev, vk_render_essentials *ess, const char *name)
{
    char what[160];
    snprintf(what, sizeof what, "transition the %s image", name);
    return vk_render_submit_and_wait(dev, ess, what, nullptr);
}

static vk_error begin_transition(vk_render_essentials *ess, const char *name)
{
    vk_error retval = vk_render_begin_one_shot(ess);
    if (!vk_error_is_success(&retval))
        vk_error_say_failure(&retval, "Couldn't begin recording a command buffer to transition the %s image\n",
                        name);
    return retval;
}

vk_error vk_render_transition_images(vk_device *dev, vk_render_essentials *ess, vk_image *images,
                                     uint32_t count, VkImageLayout from, VkImageLayout to,
                                     VkImageAspectFlags aspect, const char *name)
{
    vk_error retval = begin_transition(ess, name);
    if (!vk_error_is_success(&retval))
        return retval;
    for (uint32_t i = 0; i < count; ++i)
        vk_cmd_image_barrier(ess->cmd_buffer, {images[i].image, from, to, 0, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                               VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                               {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS}});
    return end_transition(dev, ess, name);
}

static void mip_barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, uint32_t level,
                        VkImageLayout from, VkImageLayout to, VkAccessFlags src_access, VkAccessFlags dst_access,
                        VkPipelineStageFlags dst_stage)
{
    vk_cmd_image_barrier(cmd, {image, from, to, src_access, dst_access, VK_PIPELINE_STAGE_TRANSFER_BIT, dst_stage,
                               {aspect, level, 1, 0, 1}});
}

vk_error vk_render_create_mipmaps(vk_physical_device *phy, vk_device *dev, vk_render_essentials *ess,
                                  vk_image *image, VkImageAspectFlags aspect, const char *name)
{
    vk_error retval = {};
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(phy->physical_device, image->format, &props);
    if ((props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) == 0) {
        vk_error_say(&retval, "texture image format does not support linear blitting! %s image\n", name);
        vk_error_set_problem_here(&retval.error, VK_PROBLEM_NO_LINEAR_BLIT);
        return retval;
    }

    retval = begin_transition(ess, name);
    if (!vk_error_is_success(&retval))
        return retval;

    uint32_t levels = vk_mip_level_count(image->extent.width, image->extent.height);
    int32_t w = static_cast<int32_t>(image->extent.width);
    int32_t h = static_cast<int32_t>(image->extent.height);
    for (uint32_t i = 1; i < levels; ++i) {
        mip_barrier(ess->cmd_buffer, image->image, aspect, i - 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT);

        VkImageBlit blit = {};
        blit.srcSubresource = {aspect, i - 1, 0, 1};
        blit.srcOffsets[0] = {0, 0, 0};
        blit.srcOffsets[1] = {w, h, 1};
        blit.dstSubresource = {aspect, i, 0, 1};
        blit.dstOffsets[0] = {0, 0, 0};
        blit.dstOffsets[1] = {w > 1 ? w / 2 : 1, h > 1 ? h / 2 : 1, 1};
        vkCmdBlitImage(ess->cmd_buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image->image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);

        mip_barrier(ess->cmd_buffer, image->image, aspect, i - 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        if (w > 1)
            w /= 2;
        if (h > 1)
            h /= 2;
    }
    mip_barrier(ess->cmd_buffer, image->image, aspect, levels - 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    return end_transition(dev, ess, name);
}

static VkBufferImageCopy texture_region(const vk_image *image)
{
    VkBufferImageCopy region = {};
    region.bufferOffset = 0;
    region.bufferRowLength = 0;
    region.bufferImageHeight = 0;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {0, 0, 0};
    region.imageExtent = {image->extent.width, image->extent.height, 1};
    return region;
}

vk_error vk_render_init_texture(vk_physical_device *phy, vk_device *dev, vk_render_essentials *ess,
                                vk_image *image, VkImageLayout layout, const uint8_t *contents, const char *name)
{
    vk_buffer staging;
    uint32_t size = image->extent.width * image->extent.height * 4;
    vk_error retval = vk_render_create_staging_buffer(phy, dev, &staging, contents, size, name);
    if (vk_error_is_success(&retval))
        retval = vk_render_transition_images(dev, ess, image, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, name);
    if (vk_error_is_success(&retval)) {
        VkBufferImageCopy region = texture_region(image);
        retval = vk_render_copy_buffer_to_image(dev, ess, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &staging,
                                                &region, name);
    }
    bool to_final = vk_error_is_success(&retval);
    vk_error said = {};  // the line of a dropped failure, kept for the report
    if (to_final && image->mipmaps) {
        retval = vk_render_create_mipmaps(phy, dev, ess, image, VK_IMAGE_ASPECT_COLOR_BIT, name);
        // Without linear blits the texture is used with level 0 only.
        to_final = is_missing_blit_mark(&retval);
        if (to_final) {
            vk_error_take_lines(&said, &retval);
            retval = {};
        }
    }
    if (to_final)
        retval = vk_render_transition_images(dev, ess, image, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, layout,
                                             VK_IMAGE_ASPECT_COLOR_BIT, name);
    vk_free_buffers(dev, &staging, 1);
    // The kept line first, as it happened first.
    vk_error_take_lines(&said, &retval);
    vk_error_take_lines(&retval, &said);
    return retval;
}

vk_error vk_render_update_texture(vk_physical_device *phy, vk_device *dev, vk_render_essentials *ess,
                                  vk_image *image, VkImageLayout layout, const uint8_t *contents,
                                  const char *name)
{
    vk_buffer staging;
    uint32_t size = image->extent.width * image->extent.height * 4;
    vk_error retval = vk_render_create_staging_buffer(phy, dev, &staging, contents, size, name);
    if (vk_error_is_success(&retval))
        retval = vk_render_transition_images(dev, ess, image, 1, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                             VK_IMAGE_ASPECT_COLOR_BIT, name);
    if (vk_error_is_success(&retval)) {
        VkBufferImageCopy region = texture_region(image);
        retval = vk_render_copy_buffer_to_image(dev, ess, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &staging,
                                                &region, name);
    }
    if (vk_error_is_success(&retval))
        retval = vk_render_transition_images(dev, ess, image, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, layout,
                                             VK_IMAGE_ASPECT_COLOR_BIT, name);
    vk_free_buffers(dev, &staging, 1);
    return retval;
}
