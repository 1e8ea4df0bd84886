// Which swapchains a screenshot can be taken from.
#include <gtest/gtest.h>

#include "launcher/screenshot.h"

namespace {

constexpr VkImageUsageFlags transfer_src = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
constexpr VkImageUsageFlags attachment = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

TEST(ScreenshotFormat, FourFormatsWithTransferSourceUsage)
{
    const struct {
        VkFormat format;
        VkImageUsageFlags usage;
        bool supported;
    } cases[] = {
        {VK_FORMAT_B8G8R8A8_SRGB, transfer_src | attachment, true},
        {VK_FORMAT_B8G8R8A8_UNORM, transfer_src | attachment, true},
        {VK_FORMAT_R8G8B8A8_SRGB, transfer_src | attachment, true},
        {VK_FORMAT_R8G8B8A8_UNORM, transfer_src, true},
        {VK_FORMAT_B8G8R8A8_UNORM, 0xFFFFFFFFu, true},
        // Without transfer-source usage.
        {VK_FORMAT_B8G8R8A8_SRGB, attachment, false},
        {VK_FORMAT_B8G8R8A8_UNORM, attachment | VK_IMAGE_USAGE_TRANSFER_DST_BIT, false},
        {VK_FORMAT_R8G8B8A8_SRGB, 0, false},
        {VK_FORMAT_R8G8B8A8_UNORM, ~transfer_src, false},
        // Other formats.
        {VK_FORMAT_A2B10G10R10_UNORM_PACK32, transfer_src | attachment, false},
        {VK_FORMAT_A2R10G10B10_UNORM_PACK32, transfer_src | attachment, false},
        {VK_FORMAT_R16G16B16A16_SFLOAT, transfer_src | attachment, false},
        {VK_FORMAT_B8G8R8A8_SNORM, transfer_src | attachment, false},
        {VK_FORMAT_R8G8B8_UNORM, transfer_src | attachment, false},
        {VK_FORMAT_UNDEFINED, transfer_src | attachment, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", usage 0x" << std::hex << c.usage);
        EXPECT_EQ(screenshot_format_supported(c.format, c.usage), c.supported);
    }
}

}  // namespace
