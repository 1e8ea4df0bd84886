// The window's surface and swapchain, with the pure choices of format,
// present mode, image count and extent kept apart so they can be tested.
#pragma once

#include "vk_utils/vk_device.h"
#include "vk_utils/vk_error.h"

constexpr uint32_t vk_max_present_modes = 4;
constexpr uint32_t vk_max_surface_formats = 183;

struct vk_swapchain {
    VkSurfaceKHR surface;
    VkSwapchainKHR swapchain;
    VkSurfaceFormatKHR surface_format;
    VkSurfaceCapabilitiesKHR surface_caps;
    VkPresentModeKHR present_modes[vk_max_present_modes];
    uint32_t present_modes_count;
};

uint32_t vk_choose_image_count(const VkSurfaceCapabilitiesKHR *caps, uint32_t held_images);
VkSurfaceFormatKHR vk_choose_surface_format(const VkSurfaceFormatKHR *formats, uint32_t count);
// The requested mode as the enum: 0 to 3 as they are, any other number as a
// value no surface reports (so the choice below falls back), since an
// out-of-range enum value is undefined behaviour.
VkPresentModeKHR vk_present_mode_from_request(int32_t requested);
VkPresentModeKHR vk_choose_present_mode(VkPresentModeKHR requested, const VkPresentModeKHR *modes, uint32_t count);

struct vk_extent_choice {
    VkExtent2D extent;
    bool window_takes_extent;  // the window's size becomes the extent
    bool too_large;            // the "too large resolution" message is due
    bool none_fits;            // no extent lies within both the surface's bounds and the format's limit
};
vk_extent_choice vk_choose_extent(const VkSurfaceCapabilitiesKHR *caps, bool limit_known, VkExtent2D limit,
                                  int32_t window_width, int32_t window_height);

enum vk_swapchain_status {
    VK_SWAPCHAIN_READY,
    VK_SWAPCHAIN_NO_EXTENT,  // nothing can be drawn at the wanted size: no new swapchain, the old one stays
    VK_SWAPCHAIN_FAILED,     // error holds why (the "too large" line is printed here)
};
struct vk_swapchain_result {
    vk_swapchain_status status;
    bool window_takes_extent;  // the window's size becomes extent
    VkExtent2D extent;
    vk_error error;
};
// Makes the swapchain for the wanted extent (the window's size), replacing
// the one in `swapchain` if any; *present_mode is the request in and the
// chosen mode out.
vk_swapchain_result vk_create_swapchain(vk_physical_device *phy, vk_device *dev, vk_swapchain *swapchain,
                                        VkExtent2D wanted, uint32_t held_images, VkPresentModeKHR *present_mode);
vk_error vk_get_presentable_queues(vk_physical_device *phy, vk_device *dev, VkSurfaceKHR surface,
                                   uint32_t **presentable_queues, uint32_t *presentable_queue_count);
vk_error vk_get_swapchain_images(vk_device *dev, const vk_swapchain *swapchain, VkImage **images, uint32_t *count);
void vk_free_swapchain(VkInstance instance, vk_device *dev, vk_swapchain *swapchain);
