#include "vk_utils/vk_swapchain.h"

#include <cerrno>
#include <cstdlib>

uint32_t vk_choose_image_count(const VkSurfaceCapabilitiesKHR *caps, uint32_t held_images)
{
    uint32_t wanted = caps->minImageCount + held_images - 1;
    if (caps->maxImageCount != 0 && caps->maxImageCount < wanted)
        return caps->maxImageCount;
    return wanted;
}

VkSurfaceFormatKHR vk_choose_surface_format(const VkSurfaceFormatKHR *formats, uint32_t count)
{
    VkSurfaceFormatKHR chosen = formats[0];
    if (count > 1) {
        int32_t unorm = -1, srgb = -1;
        for (uint32_t i = 0; i < count; ++i) {
            if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM)
                unorm = static_cast<int32_t>(i);
            if (formats[i].format == VK_FORMAT_B8G8R8A8_SRGB)
                srgb = static_cast<int32_t>(i);
        }
        if (unorm >= 0)
            chosen = formats[unorm];
        else if (srgb >= 0)
            chosen = formats[srgb];
    } else if (count == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
        chosen.format = VK_FORMAT_R8G8B8_UNORM;
    }
    return chosen;
}

static bool has_mode(const VkPresentModeKHR *modes, uint32_t count, VkPresentModeKHR mode)
{
    for (uint32_t i = 0; i < count; ++i)
        if (modes[i] == mode)
            return true;
    return false;
}

VkPresentModeKHR vk_present_mode_from_request(int32_t requested)
{
    switch (requested) {
    case 0: return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case 1: return VK_PRESENT_MODE_MAILBOX_KHR;
    case 2: return VK_PRESENT_MODE_FIFO_KHR;
    case 3: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    default: return VK_PRESENT_MODE_MAX_ENUM_KHR;
    }
}

VkPresentModeKHR vk_choose_present_mode(VkPresentModeKHR requested, const VkPresentModeKHR *modes, uint32_t count)
{
    if (has_mode(modes, count, requested))
        return requested;
    const VkPresentModeKHR fallbacks[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                          VK_PRESENT_MODE_IMMEDIATE_KHR};
    for (VkPresentModeKHR mode : fallbacks)
        if (has_mode(modes, count, mode))
            return mode;
    return requested;
}

static uint32_t clamp_u32(uint32_t value, uint32_t low, uint32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

static uint32_t smaller(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

vk_extent_choice vk_choose_extent(const VkSurfaceCapabilitiesKHR *caps, bool limit_known, VkExtent2D limit,
                                  int32_t window_width, int32_t window_height)
{
    vk_extent_choice choice = {};
    VkExtent2D current = caps->currentExtent;
    if (current.width == 0xFFFFFFFFu) {
        choice.extent.width = clamp_u32(static_cast<uint32_t>(window_width), caps->minImageExtent.width,
                                        caps->maxImageExtent.width);
        choice.extent.height = clamp_u32(static_cast<uint32_t>(window_height), caps->minImageExtent.height,
                                         caps->maxImageExtent.height);
    } else if (limit_known && limit.width >= current.width && limit.height >= current.height) {
        choice.extent = current;
        choice.window_takes_extent = true;
    } else {
        choice.too_large = true;
        choice.extent.width = smaller(current.width, limit.width);
        choice.extent.height = smaller(current.height, limit.height);
        choice.window_takes_extent = true;
    }
    if (choice.extent.width == 0 || choice.extent.height == 0)
        return choice;  // an empty window: no swapchain at all

    // A swapchain's extent must lie within the surface's bounds and within
    // what the format allows. A surface whose smallest extent is beyond the
    // format's limit (lavapipe on X reports the window's size as both bounds)
    // takes no swapchain until the window is smaller again.
    VkExtent2D high = caps->maxImageExtent;
    if (limit_known) {
        high.width = smaller(high.width, limit.width);
        high.height = smaller(high.height, limit.height);
    }
    if (high.width < caps->minImageExtent.width || high.height < caps->minImageExtent.height) {
        choice.none_fits = true;
        choice.too_large = true;
        choice.window_takes_extent = false;
        return choice;
    }
    VkExtent2D within = {clamp_u32(choice.extent.width, caps->minImageExtent.width, high.width),
                         clamp_u32(choice.extent.height, caps->minImageExtent.height, high.height)};
    if (choice.window_takes_extent && (within.width != choice.extent.width || within.height != choice.extent.height))
        choice.too_large = true;
    choice.extent = within;
    return choice;
}

// The steps of vk_create_swapchain; the result's status and extent are
// filled by the caller from what this leaves.
static vk_error make_swapchain(vk_physical_device *phy, vk_device *dev, vk_swapchain *swapchain, VkExtent2D wanted,
                               uint32_t held_images, VkPresentModeKHR *present_mode, vk_swapchain_result *result)
{
    vk_error retval = {};
    VkSwapchainKHR old_swapchain = swapchain->swapchain;

    VkResult res = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(phy->physical_device, swapchain->surface,
                                                             &swapchain->surface_caps);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res != VK_SUCCESS)
        return retval;

    uint32_t image_count = vk_choose_image_count(&swapchain->surface_caps, held_images);

    uint32_t format_count = 1;
    res = vkGetPhysicalDeviceSurfaceFormatsKHR(phy->physical_device, swapchain->surface, &format_count, nullptr);
    if (!vk_error_record_result_here(&retval.error, res))
        return retval;
    if (format_count < 1) {
        vk_error_set_problem_here(&retval.error, VK_PROBLEM_NO_SURFACE_FORMAT);
        vk_error_say_failure(&retval, "surface_format_count < 1\n");
        return retval;
    }
    if (format_count > vk_max_surface_formats)
        format_count = vk_max_surface_formats;
    VkSurfaceFormatKHR formats[vk_max_surface_formats];
    res = vkGetPhysicalDeviceSurfaceFormatsKHR(phy->physical_device, swapchain->surface, &format_count, formats);
    if (!vk_error_record_result_here(&retval.error, res))
        return retval;
    swapchain->surface_format = vk_choose_surface_format(formats, format_count);

    swapchain->present_modes_count = vk_max_present_modes;
    res = vkGetPhysicalDeviceSurfacePresentModesKHR(phy->physical_device, swapchain->surface,
                                                    &swapchain->present_modes_count, swapchain->present_modes);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res >= 0)
        *present_mode = vk_choose_present_mode(*present_mode, swapchain->present_modes, swapchain->present_modes_count);

    VkImageFormatProperties format_props = {};
    VkResult limit_res = vkGetPhysicalDeviceImageFormatProperties(
        phy->physical_device, swapchain->surface_format.format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0, &format_props);
    VkExtent2D limit = {format_props.maxExtent.width, format_props.maxExtent.height};
    vk_extent_choice extent =
        vk_choose_extent(&swapchain->surface_caps, limit_res == VK_SUCCESS, limit, static_cast<int32_t>(wanted.width),
                         static_cast<int32_t>(wanted.height));
    if (extent.too_large) {
        const VkExtent2D &current = swapchain->surface_caps.currentExtent;
        vk_error_say(&retval,
                     "Error: too large resolution, currentExtent width, height: %lu, %lu; iResolution.xy: %lu, %lu; "
                     "maxExtent width, height: %lu, %lu \n",
                     static_cast<unsigned long>(current.width), static_cast<unsigned long>(current.height),
                     static_cast<unsigned long>(wanted.width), static_cast<unsigned long>(wanted.height),
                     static_cast<unsigned long>(limit.width), static_cast<unsigned long>(limit.height));
    }
    result->window_takes_extent = extent.window_takes_extent;
    result->extent = extent.extent;
    if (extent.window_takes_extent)
        wanted = extent.extent;
    // Nothing can be drawn at this size (the old swapchain stays until a
    // resize brings the window back within bounds), or the drawing area is
    // empty (no swapchain until the window has a size again).
    if (extent.none_fits || wanted.width == 0 || wanted.height == 0 || extent.extent.width == 0 ||
        extent.extent.height == 0) {
        result->status = VK_SWAPCHAIN_NO_EXTENT;
        retval.error = {};
        retval.cause = {};
        return retval;
    }

    VkSwapchainCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.flags = 0;
    info.surface = swapchain->surface;
    info.minImageCount = image_count;
    info.imageFormat = swapchain->surface_format.format;
    info.imageColorSpace = swapchain->surface_format.colorSpace;
    info.imageExtent = extent.extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (swapchain->surface_caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
        info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (swapchain->surface_caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)
        info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.queueFamilyIndexCount = 0;
    info.pQueueFamilyIndices = nullptr;
    info.preTransform = swapchain->surface_caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = *present_mode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old_swapchain;

    uint32_t *presentable = nullptr;
    uint32_t presentable_count = 0;
    vk_error queues = vk_get_presentable_queues(phy, dev, swapchain->surface, &presentable, &presentable_count);
    // Earlier warnings give way to this result; their lines stay.
    retval.error = queues.error;
    retval.cause = queues.cause;
    vk_error_take_lines(&retval, &queues);
    if (!vk_error_is_success(&retval))
        return retval;
    free(presentable);

    res = vkCreateSwapchainKHR(dev->device, &info, nullptr, &swapchain->swapchain);
    if (!vk_error_record_result_here(&retval.error, res))
        swapchain->swapchain = VK_NULL_HANDLE;

    // Vulkan retires the old swapchain whether or not the creation succeeded.
    if (old_swapchain != VK_NULL_HANDLE)
        vkDestroySwapchainKHR(dev->device, old_swapchain, nullptr);
    return retval;
}

vk_swapchain_result vk_create_swapchain(vk_physical_device *phy, vk_device *dev, vk_swapchain *swapchain,
                                        VkExtent2D wanted, uint32_t held_images, VkPresentModeKHR *present_mode)
{
    vk_swapchain_result result = {};
    result.status = VK_SWAPCHAIN_READY;
    result.error = make_swapchain(phy, dev, swapchain, wanted, held_images, present_mode, &result);
    if (vk_error_is_error(&result.error))
        result.status = VK_SWAPCHAIN_FAILED;
    return result;
}

vk_error vk_get_presentable_queues(vk_physical_device *phy, vk_device *dev, VkSurfaceKHR surface,
                                   uint32_t **presentable_queues, uint32_t *presentable_queue_count)
{
    vk_error retval = {};
    *presentable_queue_count = 0;
    *presentable_queues = static_cast<uint32_t *>(calloc(dev->command_pool_count + 1, sizeof **presentable_queues));
    if (*presentable_queues == nullptr) {
        vk_error_set_errno_here(&retval.error, errno);
        return retval;
    }

    // Each pool stands for the family it was made for, so the list holds
    // family indices that vk_command_pool_for_family maps back to entries.
    for (uint32_t k = 0; k < dev->command_pool_count; ++k) {
        uint32_t family = dev->command_pools[k].queue_family_index;
        VkBool32 supports = VK_FALSE;
        VkResult res = vkGetPhysicalDeviceSurfaceSupportKHR(phy->physical_device, family, surface, &supports);
        vk_error_set_vkresult_here(&retval.cause, res);
        if (res == VK_SUCCESS && supports)
            (*presentable_queues)[(*presentable_queue_count)++] = family;
    }

    if (*presentable_queue_count == 0) {
        free(*presentable_queues);
        *presentable_queues = nullptr;
        vk_error_set_vkresult_here(&retval.error, VK_ERROR_INCOMPATIBLE_DRIVER);
    }
    return retval;
}

vk_error vk_get_swapchain_images(vk_device *dev, const vk_swapchain *swapchain, VkImage **images, uint32_t *count)
{
    vk_error retval = {};
    uint32_t image_count = 0;
    *images = nullptr;

    VkResult res = vkGetSwapchainImagesKHR(dev->device, swapchain->swapchain, &image_count, nullptr);
    if (!vk_error_record_result_here(&retval.error, res)) {
        vk_error_say_failure(&retval, "Failed to count the number of images in swapchain\n");
        return retval;
    }

    VkImage *got = static_cast<VkImage *>(malloc((image_count ? image_count : 1) * sizeof *got));
    if (got == nullptr) {
        vk_error_say(&retval, "Out of memory\n");
        vk_error_set_problem_here(&retval.error, VK_PROBLEM_OUT_OF_MEMORY);
        return retval;
    }

    res = vkGetSwapchainImagesKHR(dev->device, swapchain->swapchain, &image_count, got);
    if (!vk_error_record_result_here(&retval.error, res)) {
        vk_error_say_failure(&retval, "Failed to get the images in swapchain\n");
        free(got);
        return retval;
    }

    // VK_INCOMPLETE cannot happen with the count just asked for; a warning is no failure.
    retval.error = {};
    *images = got;
    if (count)
        *count = image_count;
    return retval;
}

void vk_free_swapchain(VkInstance instance, vk_device *dev, vk_swapchain *swapchain)
{
    if (dev != nullptr && dev->device != VK_NULL_HANDLE && swapchain->swapchain != VK_NULL_HANDLE)
        vkDestroySwapchainKHR(dev->device, swapchain->swapchain, nullptr);
    if (swapchain->surface != VK_NULL_HANDLE)
        vkDestroySurfaceKHR(instance, swapchain->surface, nullptr);
    *swapchain = {};
}
