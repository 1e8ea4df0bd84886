#include "launcher/swapchain_target.h"

#include "launcher/platform.h"
#include "launcher/screenshot.h"

namespace {

swapchain_target *of(void *self)
{
    return static_cast<swapchain_target *>(self);
}

const swapchain_target *of(const void *self)
{
    return static_cast<const swapchain_target *>(self);
}

VkExtent2D window_extent(const platform_window *window)
{
    return {static_cast<uint32_t>(window->width > 0 ? window->width : 0),
            static_cast<uint32_t>(window->height > 0 ? window->height : 0)};
}

// The swapchain for the window's size; the window takes the size the
// surface insists on, and is minimised while nothing can be drawn.
target_status make_swapchain(swapchain_target *target, vk_device *dev)
{
    platform_window *window = target->window;
    VkPresentModeKHR mode = vk_present_mode_from_request(window->present_mode);
    vk_swapchain_result made =
        vk_create_swapchain(target->phy, dev, &target->swapchain, window_extent(window), 1, &mode);
    window->present_mode = mode;
    if (made.status == VK_SWAPCHAIN_FAILED) {
        vk_error_printf(stdout, &made.error, "Could not create surface and swapchain\n");
        return TARGET_FAILED;
    }
    vk_error_report(stdout, &made.error);
    if (made.window_takes_extent) {
        window->width = static_cast<int32_t>(made.extent.width);
        window->height = static_cast<int32_t>(made.extent.height);
    }
    window->is_minimized = made.status == VK_SWAPCHAIN_NO_EXTENT;
    return window->is_minimized ? TARGET_NEEDS_REBUILD : TARGET_OK;
}

// Makes a new surface after the old one was lost; false when that fails.
bool replace_lost_surface(swapchain_target *target, vk_device *dev)
{
    // A surface may be destroyed only after every swapchain made for it; the
    // rebuild that follows makes a new swapchain without an old one.
    vkDeviceWaitIdle(dev->device);
    vkDestroySwapchainKHR(dev->device, target->swapchain.swapchain, nullptr);
    target->swapchain.swapchain = VK_NULL_HANDLE;
    vkDestroySurfaceKHR(target->instance, target->swapchain.surface, nullptr);
    target->swapchain.surface = VK_NULL_HANDLE;
    return swapchain_target_create_surface(target);
}

// What a frame does when the swapchain no longer fits: a lost surface is
// replaced at once, and either way the swapchain is made again first.
target_status swapchain_trouble(swapchain_target *target, vk_device *dev, VkResult res)
{
    if (res == VK_ERROR_OUT_OF_DATE_KHR)
        return TARGET_NEEDS_REBUILD;
    if (res == VK_ERROR_SURFACE_LOST_KHR)
        return replace_lost_surface(target, dev) ? TARGET_NEEDS_REBUILD : TARGET_FAILED;
    return res == VK_SUCCESS ? TARGET_OK : TARGET_FAILED;
}

bool get_essentials(void *self, vk_render_essentials *ess, vk_physical_device *phy, vk_device *dev)
{
    vk_error res = vk_render_get_essentials(ess, phy, dev, &of(self)->swapchain);
    vk_error_report(stdout, &res);
    return vk_error_is_success(&res);
}

// Prints what the frame's utilities said and gives the result to act on: a
// warning (a suboptimal swapchain) is no failure.
VkResult reported(vk_error *error)
{
    vk_error_report(stdout, error);
    return vk_error_is_error(error) ? vk_error_vkresult(error) : VK_SUCCESS;
}

int32_t drawing_pool_entry(void *self, vk_physical_device *phy, vk_device *dev)
{
    return vk_presentable_pool_entry(phy, dev, of(self)->swapchain.surface);
}

VkExtent2D extent(const void *self)
{
    return of(self)->swapchain.surface_caps.currentExtent;
}

VkFormat format(const void *self)
{
    return of(self)->swapchain.surface_format.format;
}

bool readable(const void *self)
{
    const vk_swapchain *swapchain = &of(self)->swapchain;
    return swapchain->swapchain != VK_NULL_HANDLE &&
           screenshot_format_supported(swapchain->surface_format.format,
                                       swapchain->surface_caps.supportedUsageFlags);
}

target_status begin_frame(void *self, vk_render_essentials *ess, vk_device *dev, uint32_t *image_index)
{
    swapchain_target *target = of(self);
    vk_error res = vk_render_start(ess, dev, &target->swapchain, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                   image_index);
    return swapchain_trouble(target, dev, reported(&res));
}

target_status end_frame(void *self, vk_render_essentials *ess, vk_device *dev, uint32_t image_index,
                        VkImageLayout now, VkSemaphore wait_sem, VkSemaphore signal_sem)
{
    swapchain_target *target = of(self);
    vk_error res = vk_render_finish(ess, dev, &target->swapchain, now, image_index, wait_sem, signal_sem);
    return swapchain_trouble(target, dev, reported(&res));
}

target_status resize(void *self, vk_physical_device *, vk_device *dev, platform_window *)
{
    return make_swapchain(of(self), dev);
}

void release(void *self, VkInstance instance, vk_device *dev)
{
    swapchain_target *target = of(self);
    if (dev != nullptr && dev->device != VK_NULL_HANDLE) {
        vk_free_swapchain(instance, dev, &target->swapchain);
    } else if (target->swapchain.surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance, target->swapchain.surface, nullptr);
        target->swapchain.surface = VK_NULL_HANDLE;
    }
}

}  // namespace

const render_target_ops swapchain_target_ops = {
    get_essentials, drawing_pool_entry, extent, format, readable, begin_frame, end_frame, resize, release,
};

bool swapchain_target_create_surface(swapchain_target *target)
{
    vk_error res = vk_create_surface(target->instance, &target->swapchain.surface, target->window);
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not create surface.\n");
        return false;
    }
    return true;
}

bool swapchain_target_create(swapchain_target *target, vk_device *dev)
{
    target->swapchain.swapchain = VK_NULL_HANDLE;
    return make_swapchain(target, dev) != TARGET_FAILED;
}
