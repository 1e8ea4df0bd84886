#include "launcher/screenshot.h"

#include <cstdlib>

#include "launcher/bmp.h"
#include "launcher/scene.h"
#include "vk_utils/vk_barrier.h"
#include "vk_utils/vk_transfer.h"

bool screenshot_format_supported(VkFormat format, VkImageUsageFlags supported_usage)
{
    bool known = format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM ||
                 format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_R8G8B8A8_UNORM;
    return known && (supported_usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
}

// Records two layout barriers, submits them alone and waits.
static vk_error run_barriers(vk_device *dev, vk_render_essentials *ess, const vk_image_barrier (&barriers)[2])
{
    vk_error retval = vk_render_begin_one_shot(ess);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "Couldn't begin recording a command buffer to screenshot image\n");
        return retval;
    }
    for (const vk_image_barrier &barrier : barriers)
        vk_cmd_image_barrier(ess->cmd_buffer, barrier);
    return vk_render_submit_and_wait(dev, ess, "screenshot image", "Wait for fence failed\n");
}

// Reads the copied picture back and writes the file. Failures here (memory,
// mapping, disk) print why and do not end the frame.
static void save_picture(vk_device *dev, vk_image *dst, VkFormat swapchain_format, screenshot_counter *counter)
{
    uint32_t width = dst->extent.width, height = dst->extent.height;
    VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout;
    vkGetImageSubresourceLayout(dev->device, dst->image, &subresource, &layout);

    void *mapped = nullptr;
    VkResult res = vkMapMemory(dev->device, dst->image_mem, 0, VK_WHOLE_SIZE, 0, &mapped);
    if (!vk_error_check_here(res, "Could not save screenshot screenshot_%u.bmp: the image memory cannot be mapped\n",
                             counter->next_index))
        return;
    uint8_t *pixels = static_cast<uint8_t *>(malloc(static_cast<size_t>(width) * height * 4));
    if (pixels == nullptr) {
        printf("Could not save screenshot screenshot_%u.bmp: out of memory\n", counter->next_index);
        vkUnmapMemory(dev->device, dst->image_mem);
        return;
    }
    bool swap = swapchain_format == VK_FORMAT_B8G8R8A8_SRGB || swapchain_format == VK_FORMAT_B8G8R8A8_UNORM;
    read_back_rgba(pixels, static_cast<const uint8_t *>(mapped) + layout.offset, width, height, layout.rowPitch,
                   swap);
    if (write_bmp(counter, width, height, pixels))
        printf("screenshot done\n");
    free(pixels);
    vkUnmapMemory(dev->device, dst->image_mem);
}

// Copies the presented image into a new host-visible image, dst (which the
// caller frees). *copied stays false, with no failure in the result, when
// there is no picture to be had: a swapchain that cannot be read back
// (reported with `unsupported`, a format for the format's number) or no
// memory for the copy (reported here).
static vk_error copy_presented_image(vk_physical_device *phy, vk_device *dev, const vk_swapchain *swapchain,
                                     vk_render_essentials *ess, uint32_t image_index, vk_image *dst, bool *copied,
                                     const char *unsupported)
{
    vk_error retval = {};
    *copied = false;
    VkResult waited = vk_render_wait_for_last_submission(ess, dev);
    if (waited != VK_SUCCESS) {
        vk_error_set_vkresult_here(&retval.error, waited);
        return retval;
    }

    VkFormat format = swapchain->surface_format.format;
    if (!screenshot_format_supported(format, swapchain->surface_caps.supportedUsageFlags)) {
        printf(unsupported, static_cast<unsigned long>(format));
        return retval;
    }

    vk_image src = {};
    src.image = ess->images[image_index];
    *dst = {};
    dst->format = VK_FORMAT_R8G8B8A8_UNORM;
    dst->extent = graphics_buffers[image_index].surface_size;
    dst->usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    dst->stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    dst->host_visible = true;
    dst->anisotropy = true;
    dst->linear_filter = true;
    // Without the image (no memory for it, say) there is no picture, but
    // nothing in the frame went wrong: drawing goes on.
    vk_error made = vk_create_images(phy, dev, dst, 1);
    if (!vk_error_is_success(&made)) {
        vk_error_printf(stdout, &made, "Failed to create dstImage for screenshot\n");
        return retval;
    }

    constexpr VkPipelineStageFlags transfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
    constexpr VkImageSubresourceRange all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                             VK_REMAINING_ARRAY_LAYERS};
    const vk_image_barrier layouts_in[2] = {
        {dst->image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
         transfer, transfer, all},
        {src.image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_READ_BIT,
         VK_ACCESS_TRANSFER_READ_BIT, transfer, transfer, all},
    };
    const vk_image_barrier layouts_out[2] = {
        {dst->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_TRANSFER_WRITE_BIT,
         VK_ACCESS_MEMORY_READ_BIT, transfer, transfer, all},
        {src.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_READ_BIT,
         VK_ACCESS_MEMORY_READ_BIT, transfer, transfer, all},
    };

    retval = run_barriers(dev, ess, layouts_in);
    if (vk_error_is_success(&retval)) {
        VkImageCopy region = {};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.extent = {dst->extent.width, dst->extent.height, 1};
        retval = vk_render_copy_image(dev, ess, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &src,
                                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, &region, "screenshot");
        if (!vk_error_is_success(&retval))
            vk_error_printf(stdout, &retval, "Failed to copy image for screenshot\n");
    }
    if (vk_error_is_success(&retval))
        retval = run_barriers(dev, ess, layouts_out);
    *copied = vk_error_is_success(&retval);
    return retval;
}

vk_error take_screenshot(vk_physical_device *phy, vk_device *dev, const vk_swapchain *swapchain,
                         vk_render_essentials *ess, uint32_t image_index, screenshot_counter *counter)
{
    vk_image dst = {};
    bool copied = false;
    vk_error retval =
        copy_presented_image(phy, dev, swapchain, ess, image_index, &dst, &copied,
                             "Can not save screenshot, surface has unique format or not supported transfer %lu\n");
    VkFormat format = swapchain->surface_format.format;
    if (copied)
        save_picture(dev, &dst, format, counter);
    vk_free_images(dev, &dst, 1);
    return retval;
}

vk_error read_presented_image(vk_physical_device *phy, vk_device *dev, const vk_swapchain *swapchain,
                              vk_render_essentials *ess, uint32_t image_index, uint8_t *pixels, bool *done)
{
    vk_image dst = {};
    bool copied = false;
    *done = false;
    vk_error retval = copy_presented_image(phy, dev, swapchain, ess, image_index, &dst, &copied,
                                           "Cannot write frames: the window's images (format %lu) cannot be read back\n");
    VkFormat format = swapchain->surface_format.format;
    if (copied) {
        VkImageSubresource subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout;
        vkGetImageSubresourceLayout(dev->device, dst.image, &subresource, &layout);
        void *mapped = nullptr;
        VkResult res = vkMapMemory(dev->device, dst.image_mem, 0, VK_WHOLE_SIZE, 0, &mapped);
        if (res == VK_SUCCESS) {
            bool swap = format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
            read_back_rgba(pixels, static_cast<const uint8_t *>(mapped) + layout.offset, dst.extent.width,
                           dst.extent.height, layout.rowPitch, swap);
            vkUnmapMemory(dev->device, dst.image_mem);
            *done = true;
        } else {
            printf("Cannot write frames: the read-back image cannot be mapped\n");
        }
    }
    vk_free_images(dev, &dst, 1);
    return retval;
}
