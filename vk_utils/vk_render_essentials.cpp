#include "vk_utils/vk_render_essentials.h"

#include <cstdlib>

#include "vk_utils/vk_barrier.h"
#include "vk_utils/vk_transfer.h"

int32_t vk_presentable_pool_entry(vk_physical_device *phy, vk_device *dev, VkSurfaceKHR surface)
{
    uint32_t *families = nullptr;
    uint32_t family_count = 0;
    vk_error res = vk_get_presentable_queues(phy, dev, surface, &families, &family_count);
    int32_t entry = -1;
    if (vk_error_is_success(&res) && family_count > 0)
        entry = vk_command_pool_for_family(dev, families[0]);
    free(families);
    return entry;
}

vk_error vk_render_get_essentials(vk_render_essentials *essentials, vk_physical_device *phy, vk_device *dev,
                                  const vk_swapchain *swapchain)
{
    vk_error retval = vk_get_swapchain_images(dev, swapchain, &essentials->images, &essentials->image_count);
    if (!vk_error_is_success(&retval))
        return retval;

    int32_t entry = vk_presentable_pool_entry(phy, dev, swapchain->surface);
    if (entry < 0 || dev->command_pools[entry].queue_count == 0 || dev->command_pools[entry].buffer_count == 0) {
        vk_error_say(&retval, "No presentable queue families!  What kind of graphics card is this!\n");
        vk_error_set_problem_here(&retval.error, VK_PROBLEM_NO_PRESENTABLE_QUEUE);
        return retval;
    }
    essentials->present_queue = dev->command_pools[entry].queues[0];
    essentials->cmd_buffer = dev->command_pools[entry].buffers[0];

    VkSemaphoreCreateInfo sem_info = {};
    sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkResult res = vkCreateSemaphore(dev->device, &sem_info, nullptr, &essentials->sem_post_acquire);
    if (!vk_error_check_into_here(&retval, res, "Failed to create post-acquire semaphore\n"))
        return retval;
    res = vkCreateSemaphore(dev->device, &sem_info, nullptr, &essentials->sem_pre_submit);
    if (!vk_error_check_into_here(&retval, res, "Failed to create pre-submit semaphore\n"))
        return retval;

    VkFenceCreateInfo fence_info = {};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence_info.flags = 0;
    res = vkCreateFence(dev->device, &fence_info, nullptr, &essentials->exec_fence);
    if (!vk_error_check_into_here(&retval, res, "Failed to create fence\n"))
        return retval;

    essentials->first_submission = true;
    return retval;
}

void vk_render_cleanup_essentials(vk_render_essentials *essentials, vk_device *dev)
{
    if (dev->device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(dev->device);
        vkDestroySemaphore(dev->device, essentials->sem_post_acquire, nullptr);
        vkDestroySemaphore(dev->device, essentials->sem_pre_submit, nullptr);
        vkDestroyFence(dev->device, essentials->exec_fence, nullptr);
    }
    free(essentials->images);
    // Cleared so that a second clean-up finds nothing to release.
    vk_wait_hook hook = essentials->wait_hook;
    *essentials = {};
    essentials->wait_hook = hook;
}

vk_error vk_render_wait_for_last_submission(vk_render_essentials *essentials, vk_device *dev)
{
    vk_error retval = {};
    if (essentials->first_submission)
        return retval;
    VkResult res = vk_wait_for_fence(dev->device, essentials->exec_fence, &essentials->wait_hook);
    vk_error_check_into_here(&retval, res, "Wait for fence failed\n");
    return retval;
}

vk_error vk_render_begin_next_submission(vk_render_essentials *essentials, vk_device *dev)
{
    vk_error retval = vk_render_wait_for_last_submission(essentials, dev);
    if (!vk_error_is_success(&retval))
        return retval;
    essentials->first_submission = false;
    retval = vk_render_begin_one_shot(essentials);
    vk_error_say_failure(&retval, "Couldn't even begin recording a command buffer\n");
    return retval;
}

vk_error vk_render_start(vk_render_essentials *essentials, vk_device *dev, const vk_swapchain *swapchain,
                         VkImageLayout to_layout, uint32_t *image_index)
{
    vk_error retval = {};

    // A time-out is no failure: the wait goes on in steps (vk_wait.h).
    VkResult res = vk_acquire_next_image(dev->device, swapchain->swapchain, essentials->sem_post_acquire, image_index,
                                         &essentials->wait_hook);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res == VK_SUBOPTIMAL_KHR) {
        vk_error_say(&retval, "presentation is suboptimal.\n");
    } else if (res == VK_ERROR_OUT_OF_DATE_KHR) {
        return retval;
    } else if (res < 0) {
        vk_error_say_failure(&retval, "Couldn't acquire image\n");
        return retval;
    }

    vk_error begun = vk_render_begin_next_submission(essentials, dev);
    vk_error_take_lines(&retval, &begun);
    if (!vk_error_is_success(&begun)) {
        retval.error = begun.error;
        retval.cause = begun.cause;
        return retval;
    }

    vk_cmd_image_barrier(essentials->cmd_buffer,
                         {essentials->images[*image_index], VK_IMAGE_LAYOUT_UNDEFINED, to_layout,
                          VK_ACCESS_MEMORY_READ_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                          VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, vk_first_color_level});
    return retval;
}

vk_error vk_render_finish(vk_render_essentials *essentials, vk_device *dev, const vk_swapchain *swapchain,
                          VkImageLayout from_layout, uint32_t image_index, VkSemaphore wait_sem,
                          VkSemaphore signal_sem)
{
    vk_error retval = {};

    // After a read-back the last use of the image was the copy.
    bool after_copy = from_layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    vk_cmd_image_barrier(essentials->cmd_buffer,
                         {essentials->images[image_index], from_layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                          after_copy ? VK_ACCESS_TRANSFER_READ_BIT : VK_ACCESS_MEMORY_WRITE_BIT,
                          VK_ACCESS_MEMORY_READ_BIT,
                          after_copy ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                          VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, vk_first_color_level});
    VkResult res = vkEndCommandBuffer(essentials->cmd_buffer);
    if (!vk_error_check_into_here(&retval, res, "Couldn't end recording the command buffer of the image pass\n"))
        return retval;

    res = vkResetFences(dev->device, 1, &essentials->exec_fence);
    if (!vk_error_check_into_here(&retval, res, "Failed to reset fence\n"))
        return retval;

    VkSemaphore wait_sems[2] = {essentials->sem_post_acquire, wait_sem};
    VkSemaphore signal_sems[2] = {essentials->sem_pre_submit, signal_sem};
    VkPipelineStageFlags wait_stages[2] = {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT};
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = wait_sem != VK_NULL_HANDLE ? 2 : 1;
    submit.pWaitSemaphores = wait_sems;
    submit.pWaitDstStageMask = wait_stages;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &essentials->cmd_buffer;
    submit.signalSemaphoreCount = signal_sem != VK_NULL_HANDLE ? 2 : 1;
    submit.pSignalSemaphores = signal_sems;
    res = vkQueueSubmit(essentials->present_queue, 1, &submit, essentials->exec_fence);
    if (!vk_error_check_into_here(&retval, res, "Failed to submit the image pass\n"))
        return retval;

    VkPresentInfoKHR present = {};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &essentials->sem_pre_submit;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain->swapchain;
    present.pImageIndices = &image_index;
    present.pResults = nullptr;
    res = vkQueuePresentKHR(essentials->present_queue, &present);

    // Suboptimal is no failure here: the next acquire says so.
    if (res == VK_SUBOPTIMAL_KHR)
        return retval;
    vk_error_set_vkresult_here(&retval.error, res);
    if (res == VK_ERROR_OUT_OF_DATE_KHR || res == VK_ERROR_SURFACE_LOST_KHR)
        return retval;
    vk_error_say_failure(&retval, "Failed to queue image for presentation\n");
    return retval;
}
