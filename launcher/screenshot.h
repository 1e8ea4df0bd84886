// Copies a presented swapchain image back to the host and saves it as BMP.
#pragma once

#include "launcher/bmp.h"
#include "vk_utils/vk_render_essentials.h"

// True when a swapchain of this format and usage can be saved.
bool screenshot_format_supported(VkFormat format, VkImageUsageFlags supported_usage);

// An error only when the GPU work failed (the frame then ends); a picture
// that cannot be made or saved is reported and counts as a success, like a
// refused format. The file gets the counter's next free number.
vk_error take_screenshot(vk_physical_device *phy, vk_device *dev, const vk_swapchain *swapchain,
                         vk_render_essentials *essentials, uint32_t image_index, screenshot_counter *counter);

// Copies the presented image into pixels (packed RGBA, top row first, the
// swapchain's extent). *done is false when it could not (with one line
// printed); the result holds a Vulkan failure.
vk_error read_presented_image(vk_physical_device *phy, vk_device *dev, const vk_swapchain *swapchain,
                              vk_render_essentials *ess, uint32_t image_index, uint8_t *pixels, bool *done);
