#include "launcher/platform/headless.h"

#include <cstdlib>

#include "vk_utils/vk_barrier.h"

namespace {

headless_target *of(void *self)
{
    return static_cast<headless_target *>(self);
}

const headless_target *of(const void *self)
{
    return static_cast<const headless_target *>(self);
}

bool get_essentials(void *self, vk_render_essentials *ess, vk_physical_device *, vk_device *dev)
{
    // The wait hook is the caller's; everything else starts empty.
    vk_wait_hook hook = ess->wait_hook;
    *ess = {};
    ess->wait_hook = hook;
    int32_t entry = vk_graphics_pool_entry(dev);
    if (entry < 0 || dev->command_pools[entry].queue_count == 0 || dev->command_pools[entry].buffer_count == 0) {
        printf("No queue family with graphics.\n");
        return false;
    }
    ess->images = static_cast<VkImage *>(malloc(sizeof *ess->images));
    if (ess->images == nullptr) {
        printf("Error in allocating memory\n");
        return false;
    }
    ess->images[0] = of(self)->color.image;
    ess->image_count = 1;
    ess->present_queue = dev->command_pools[entry].queues[0];
    ess->cmd_buffer = dev->command_pools[entry].buffers[0];

    VkFenceCreateInfo fence_info = {};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence_info.flags = 0;
    VkResult res = vkCreateFence(dev->device, &fence_info, nullptr, &ess->exec_fence);
    if (!vk_error_check_here(res, "Failed to create fence\n"))
        return false;
    ess->first_submission = true;
    return true;
}

int32_t drawing_pool_entry(void *, vk_physical_device *, vk_device *dev)
{
    return vk_graphics_pool_entry(dev);
}

VkExtent2D extent(const void *self)
{
    return of(self)->extent;
}

VkFormat format(const void *)
{
    return headless_format;
}

bool readable(const void *)
{
    return true;
}

target_status begin_frame(void *, vk_render_essentials *ess, vk_device *dev, uint32_t *image_index)
{
    *image_index = 0;
    vk_error begun = vk_render_begin_next_submission(ess, dev);
    if (!vk_error_report_lines(&begun))
        return TARGET_FAILED;
    // The previous picture has been read (or was not wanted): it may go.
    vk_cmd_image_barrier(ess->cmd_buffer,
                         {ess->images[0], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                          VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                          vk_first_color_level});
    return TARGET_OK;
}

target_status end_frame(void *, vk_render_essentials *ess, vk_device *dev, uint32_t, VkImageLayout,
                        VkSemaphore wait_sem, VkSemaphore signal_sem)
{
    VkResult res = vkEndCommandBuffer(ess->cmd_buffer);
    if (!vk_error_check_here(res, "Couldn't end recording the image pass's command buffer\n"))
        return TARGET_FAILED;
    res = vkResetFences(dev->device, 1, &ess->exec_fence);
    if (!vk_error_check_here(res, "Failed to reset fence\n"))
        return TARGET_FAILED;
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
        return TARGET_FAILED;
    return TARGET_OK;
}

target_status resize(void *, vk_physical_device *, vk_device *, platform_window *)
{
    return TARGET_OK;  // a headless run keeps its size
}

void release(void *self, VkInstance, vk_device *dev)
{
    headless_target *target = of(self);
    if (dev == nullptr || dev->device == VK_NULL_HANDLE)
        return;
    vk_free_images(dev, &target->color, 1);
    *target = {};
}

}  // namespace

const render_target_ops headless_target_ops = {
    get_essentials, drawing_pool_entry, extent, format, readable, begin_frame, end_frame, resize, release,
};

bool headless_create_target(vk_physical_device *phy, vk_device *dev, headless_target *target, VkExtent2D extent)
{
    *target = {};
    target->extent = extent;
    target->color.format = headless_format;
    target->color.extent = extent;
    target->color.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    vk_error retval = vk_create_images(phy, dev, &target->color, 1);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "Could not create the off-screen colour image\n");
        return false;
    }
    return true;
}
