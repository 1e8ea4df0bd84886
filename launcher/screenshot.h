// Copies a presented swapchain image back to the host and saves it as BMP.
#pragma once

#include "vk_utils/vk_render_essentials.h"

// True when a swapchain of this format and usage can be saved.
bool screenshot_format_supported(VkFormat format, VkImageUsageFlags supported_usage);

// An error only when the GPU work failed (the frame then ends); a picture
// that cannot be made or saved is reported and counts as a success, like a
// refused format.
vk_error take_screenshot(vk_physical_device *phy, vk_device *dev, const vk_swapchain *swapchain,
                         vk_render_essentials *essentials, uint32_t image_index);
