#include "launcher/screenshot.h"

bool screenshot_format_supported(VkFormat format, VkImageUsageFlags supported_usage)
{
    bool known = format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM ||
                 format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_R8G8B8A8_UNORM;
    return known && (supported_usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
}
