// Which drawn pictures can be copied back to the host and saved.
#pragma once

#include <vulkan/vulkan.h>

// True when a swapchain of this format and usage can be saved.
bool screenshot_format_supported(VkFormat format, VkImageUsageFlags supported_usage);
