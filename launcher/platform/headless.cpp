#include "launcher/platform/headless.h"

#include <cstdlib>

#include "launcher/bmp.h"
#include "vk_utils/vk_barrier.h"
#include "vk_utils/vk_wait.h"

namespace {

vk_error map_readback(vk_device *dev, headless_target *target)
{
    vk_error retval = {};
    VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    vkGetImageSubresourceLayout(dev->device, target->readback.image, &subresource, &target->readback_layout);
    VkResult res = vkMapMemory(dev->device, target->readback.image_mem, 0, VK_WHOLE_SIZE, 0, &target->mapped);
    vk_error_set_vkresult_here(&retval.error, res);
    return retval;
}

// Records the copy of the drawn picture into the read-back image.
void record_readback(VkCommandBuffer cmd, headless_target *target)
{
    constexpr VkPipelineStageFlags transfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
    vk_cmd_image_barrier(cmd, {target->color.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                               VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, transfer,
                               vk_first_color_level});
    // The whole image is overwritten, so its old contents may go.
    vk_cmd_image_barrier(cmd, {target->readback.image, VK_IMAGE_LAYOUT_UNDEFINED,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_HOST_READ_BIT,
                               VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT, transfer,
                               vk_first_color_level});
    VkImageCopy region = {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {target->extent.width, target->extent.height, 1};
    vkCmdCopyImage(cmd, target->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target->readback.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    vk_cmd_image_barrier(cmd, {target->readback.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                               VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, transfer,
                               VK_PIPELINE_STAGE_HOST_BIT, vk_first_color_level});
}

}  // namespace

vk_error headless_create_target(vk_physical_device *phy, vk_device *dev, headless_target *target,
                                VkExtent2D extent)
{
    *target = {};
    target->extent = extent;
    target->color.format = headless_format;
    target->color.extent = extent;
    target->color.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    target->readback.format = headless_format;
    target->readback.extent = extent;
    target->readback.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    target->readback.host_visible = true;

    vk_error retval = vk_create_images(phy, dev, &target->color, 1);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "Could not create the off-screen colour image\n");
        return retval;
    }
    retval = vk_create_images(phy, dev, &target->readback, 1);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "Could not create the read-back image\n");
        return retval;
    }
    retval = map_readback(dev, target);
    if (!vk_error_is_success(&retval))
        vk_error_printf(stdout, &retval, "Could not map the read-back image\n");
    return retval;
}

void headless_free_target(vk_device *dev, headless_target *target)
{
    if (dev->device == VK_NULL_HANDLE)
        return;
    if (target->mapped != nullptr)
        vkUnmapMemory(dev->device, target->readback.image_mem);
    vk_free_images(dev, &target->readback, 1);
    vk_free_images(dev, &target->color, 1);
    *target = {};
}

int headless_get_essentials(vk_render_essentials *ess, vk_device *dev, const headless_target *target)
{
    // The wait hook is the caller's; everything else starts empty.
    vk_wait_hook hook = ess->wait_hook;
    *ess = {};
    ess->wait_hook = hook;
    int32_t entry = vk_graphics_pool_entry(dev);
    if (entry < 0 || dev->command_pools[entry].queue_count == 0 || dev->command_pools[entry].buffer_count == 0) {
        printf("No queue family with graphics.\n");
        return -1;
    }
    ess->images = static_cast<VkImage *>(malloc(sizeof *ess->images));
    if (ess->images == nullptr) {
        printf("Error in allocating memory\n");
        return -1;
    }
    ess->images[0] = target->color.image;
    ess->image_count = 1;
    ess->present_queue = dev->command_pools[entry].queues[0];
    ess->cmd_buffer = dev->command_pools[entry].buffers[0];

    VkFenceCreateInfo fence_info = {};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence_info.flags = 0;
    VkResult res = vkCreateFence(dev->device, &fence_info, nullptr, &ess->exec_fence);
    if (!vk_error_check_here(res, "Failed to create fence\n"))
        return -1;
    ess->first_submission = true;
    return 0;
}

VkResult headless_start_frame(vk_render_essentials *ess, vk_device *dev)
{
    VkResult res = vk_render_begin_next_submission(ess, dev);
    if (res != VK_SUCCESS)
        return res;
    // The previous picture has been read (or was not wanted): it may go.
    vk_cmd_image_barrier(ess->cmd_buffer,
                         {ess->images[0], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                          VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                          vk_first_color_level});
    return VK_SUCCESS;
}

VkResult headless_finish_frame(headless_target *target, vk_render_essentials *ess, vk_device *dev,
                               VkSemaphore wait_sem, VkSemaphore signal_sem, uint8_t *pixels)
{
    if (pixels != nullptr)
        record_readback(ess->cmd_buffer, target);
    VkResult res = vkEndCommandBuffer(ess->cmd_buffer);
    if (!vk_error_check_here(res, "Couldn't end recording the image pass's command buffer\n"))
        return res;

    res = vkResetFences(dev->device, 1, &ess->exec_fence);
    if (!vk_error_check_here(res, "Failed to reset fence\n"))
        return res;
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = wait_sem != VK_NULL_HANDLE ? 1 : 0;
    submit.pWaitSemaphores = &wait_sem;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &ess->cmd_buffer;
    submit.signalSemaphoreCount = signal_sem != VK_NULL_HANDLE ? 1 : 0;
    submit.pSignalSemaphores = &signal_sem;
    res = vkQueueSubmit(ess->present_queue, 1, &submit, ess->exec_fence);
    if (!vk_error_check_here(res, "Failed to submit the image pass\n"))
        return res;
    if (pixels == nullptr)
        return VK_SUCCESS;

    res = vk_wait_for_fence(dev->device, ess->exec_fence, &ess->wait_hook);
    if (!vk_error_check_here(res, "Wait for fence failed\n"))
        return res;
    const uint8_t *picture = static_cast<const uint8_t *>(target->mapped) + target->readback_layout.offset;
    read_back_rgba(pixels, picture, target->extent.width, target->extent.height, target->readback_layout.rowPitch,
                   true);
    return VK_SUCCESS;
}
