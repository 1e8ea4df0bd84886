// Render passes with their framebuffers: off-screen targets and targets over
// images that stand in for a swapchain's.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/vulkan/vulkan_device.h"
#include "vk_utils/vk_render_pass.h"
#include "vk_utils/vk_transfer.h"

namespace {

class RenderPassTest : public VulkanDeviceTest {
protected:
    // Begins and ends a render pass over a framebuffer, clearing its colour
    // (and depth) attachment. The validation layer compares the framebuffer's
    // attachments with the pass's.
    void clear(VkRenderPass pass, VkFramebuffer framebuffer, VkExtent2D size, bool has_depth, const float rgba[4])
    {
        vk_error e = vk_render_copy_begin(&ess, "image", "clear");
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        VkClearValue values[2] = {};
        for (int i = 0; i < 4; ++i)
            values[0].color.float32[i] = rgba[i];
        values[1].depthStencil = {0.0f, 0};
        VkRenderPassBeginInfo begin = {};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = pass;
        begin.framebuffer = framebuffer;
        begin.renderArea = {{0, 0}, size};
        begin.clearValueCount = has_depth ? 2 : 1;
        begin.pClearValues = values;
        vkCmdBeginRenderPass(ess.cmd_buffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdEndRenderPass(ess.cmd_buffer);
        e = vk_render_copy_end(&dev, &ess);
        EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    }
};

TEST_F(RenderPassTest, OffscreenPairSharesOnePassWithAndWithoutDepth)
{
    for (bool has_depth : {false, true}) {
        SCOPED_TRACE(has_depth ? "with depth" : "without depth");
        vk_offscreen_buffers targets[2] = {};
        targets[0].surface_size = {8, 4};
        targets[1].surface_size = {8, 4};
        VkRenderPass pass = VK_NULL_HANDLE;
        vk_error e = vk_create_offscreen_buffers(&phy, &dev, VK_FORMAT_R32G32B32A32_SFLOAT, targets, 2, &pass, false,
                                                 has_depth, true);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        ASSERT_NE(pass, VK_NULL_HANDLE);

        for (vk_offscreen_buffers &t : targets) {
            EXPECT_NE(t.framebuffer, VK_NULL_HANDLE);
            EXPECT_NE(t.color.view, VK_NULL_HANDLE);
            EXPECT_NE(t.color.sampler, VK_NULL_HANDLE);
            EXPECT_EQ(t.depth.image != VK_NULL_HANDLE, has_depth);
            EXPECT_EQ(t.depth.view != VK_NULL_HANDLE, has_depth);
            EXPECT_EQ(t.depth.format, has_depth ? vk_choose_depth_format(&phy) : VK_FORMAT_UNDEFINED);
        }

        // The colour attachment starts and ends in COLOR_ATTACHMENT_OPTIMAL.
        // The colour images cannot be copied from (they are only drawn into
        // and sampled): a pass over each is what shows them usable.
        vk_image colours[2] = {targets[0].color, targets[1].color};
        e = vk_render_transition_images(&dev, &ess, colours, 2, VK_IMAGE_LAYOUT_UNDEFINED,
                                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, "pair");
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        for (vk_offscreen_buffers &t : targets)
            clear(pass, t.framebuffer, t.surface_size, has_depth, rgba);
        // Then they are sampled by the next pass.
        e = vk_render_transition_images(&dev, &ess, colours, 2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, "pair");
        EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
        vk_free_offscreen_buffers(&dev, targets, 2, pass);
    }
}

TEST_F(RenderPassTest, GraphicsBuffersShareOnePassOverTheGivenImages)
{
    const VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
    for (bool has_depth : {false, true}) {
        SCOPED_TRACE(has_depth ? "with depth" : "without depth");
        // Three images of our own in the place of a swapchain's.
        vk_image swapchain[3] = {};
        for (vk_image &i : swapchain) {
            i.format = format;
            i.extent = {16, 8};
            i.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        }
        vk_error e = vk_create_images(&phy, &dev, swapchain, 3);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

        vk_graphics_buffers targets[3] = {};
        for (int i = 0; i < 3; ++i) {
            targets[i].surface_size = {16, 8};
            targets[i].swapchain_image = swapchain[i].image;
        }
        VkRenderPass pass = VK_NULL_HANDLE;
        e = vk_create_graphics_buffers(&phy, &dev, format, targets, 3, &pass, false, has_depth);
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        for (const vk_graphics_buffers &t : targets) {
            EXPECT_NE(t.color_view, VK_NULL_HANDLE);
            EXPECT_NE(t.framebuffer, VK_NULL_HANDLE);
            EXPECT_EQ(t.depth.view != VK_NULL_HANDLE, has_depth);
        }

        e = vk_render_transition_images(&dev, &ess, swapchain, 3, VK_IMAGE_LAYOUT_UNDEFINED,
                                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, "swapchain");
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        const float rgba[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            clear(pass, targets[i].framebuffer, targets[i].surface_size, has_depth, rgba);
            std::vector<uint8_t> bytes =
                read_image_level(swapchain[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, 4);
            for (size_t p = 0; p < bytes.size(); p += 4) {
                const uint8_t bgra[4] = {0, 255, 0, 255};
                ASSERT_EQ(0, memcmp(bytes.data() + p, bgra, 4)) << "image " << i << " byte " << p;
            }
        }
        // The swapchain's images are left alone by the release.
        vk_free_graphics_buffers(&dev, targets, 3, pass);
        vk_free_images(&dev, swapchain, 3);
    }
}

TEST_F(RenderPassTest, SurfaceSizeIsLoweredToTheFormatsMaximum)
{
    const VkFormat format = VK_FORMAT_R32G32B32A32_SFLOAT;
    VkImageFormatProperties limits;
    ASSERT_EQ(vkGetPhysicalDeviceImageFormatProperties(phy.physical_device, format, VK_IMAGE_TYPE_2D,
                                                       VK_IMAGE_TILING_OPTIMAL,
                                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                                       0, &limits),
              VK_SUCCESS);
    ASSERT_LT(limits.maxExtent.width, 20000u);

    vk_offscreen_buffers target = {};
    target.surface_size = {20000, 4};
    VkRenderPass pass = VK_NULL_HANDLE;
    vk_error e = vk_create_offscreen_buffers(&phy, &dev, format, &target, 1, &pass, false, false, true);
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    EXPECT_EQ(target.surface_size.width, limits.maxExtent.width);
    EXPECT_EQ(target.surface_size.height, 4u);
    EXPECT_EQ(target.color.extent.width, limits.maxExtent.width);
    EXPECT_NE(target.framebuffer, VK_NULL_HANDLE);
    vk_free_offscreen_buffers(&dev, &target, 1, pass);
}

}  // namespace
