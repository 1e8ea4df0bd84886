// The render target interface on a real device: the headless target's
// frame, with the read-back recorded into the frame's own command buffer
// before the frame ends, under synchronisation validation.
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/frame_readback.h"
#include "launcher/platform/headless.h"
#include "tests/vulkan/vulkan_device.h"
#include "vk_utils/vk_render_pass.h"

namespace {

constexpr VkExtent2D extent = {8, 4};

class RenderTargetTest : public VulkanDeviceTest {
protected:
    void SetUp() override
    {
        VulkanDeviceTest::SetUp();
        platform_window_init(&window);
        ASSERT_TRUE(headless_create_target(&phy, &dev, &target, extent));
        r.phy = &phy;
        r.dev = &dev;
        r.window = &window;
        r.target = {&headless_target_ops, &target};
        raw = tmpfile();
        ASSERT_NE(raw, nullptr);
        r.output = {};
        r.output.pattern = "-";
        r.output.every = 1;
        r.output.raw = raw;
    }
    void TearDown() override
    {
        if (dev.device != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(dev.device);
            release_frame_readback(&r);
            vk_free_graphics_buffers(&dev, &framebuffer, 1, render_pass);
            vk_render_cleanup_essentials(&r.essentials, &dev);
            r.target.ops->release(r.target.self, instance_, &dev);
        }
        frame_output_release(&r.output);  // closes raw
        VulkanDeviceTest::TearDown();
    }

    // One frame: begin, a clear to `colour` in the target's render pass,
    // the read-back, the end and the written frame. The layout the image
    // was in when the frame ended.
    VkImageLayout draw_frame(const float colour[4])
    {
        uint32_t image_index = 99;
        EXPECT_EQ(r.target.ops->begin_frame(r.target.self, &r.essentials, &dev, &image_index), TARGET_OK);
        EXPECT_EQ(image_index, 0u);
        // Beginning waited for the frame before, as the frame's first pass does in the program.
        frame_readback_caught_up(&r);
        VkClearValue clear = {};
        memcpy(clear.color.float32, colour, sizeof clear.color.float32);
        VkRenderPassBeginInfo begin = {};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = render_pass;
        begin.framebuffer = framebuffer.framebuffer;
        begin.renderArea = {{0, 0}, extent};
        begin.clearValueCount = 1;
        begin.pClearValues = &clear;
        vkCmdBeginRenderPass(r.essentials.cmd_buffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdEndRenderPass(r.essentials.cmd_buffer);

        VkImageLayout layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        frame_readback_plan plan = record_frame_readback(&r, image_index, &layout);
        EXPECT_TRUE(plan.output);
        EXPECT_FALSE(plan.failed);
        EXPECT_EQ(r.target.ops->end_frame(r.target.self, &r.essentials, &dev, image_index, layout, VK_NULL_HANDLE,
                                          VK_NULL_HANDLE),
                  TARGET_OK);
        EXPECT_TRUE(finish_frame_readback(&r, &plan));
        ++window.frame;
        return layout;
    }

    platform_window window = {};
    headless_target target = {};
    renderer r = {};
    FILE *raw = nullptr;
    vk_graphics_buffers framebuffer = {};
    VkRenderPass render_pass = VK_NULL_HANDLE;
};

TEST_F(RenderTargetTest, HeadlessFramesAreReadBackInsideTheirCommandBuffer)
{
    const render_target_ops *ops = r.target.ops;
    EXPECT_EQ(ops->extent(r.target.self).width, extent.width);
    EXPECT_EQ(ops->extent(r.target.self).height, extent.height);
    EXPECT_EQ(ops->format(r.target.self), headless_format);
    EXPECT_TRUE(ops->readable(r.target.self));
    EXPECT_GE(ops->drawing_pool_entry(r.target.self, &phy, &dev), 0);
    EXPECT_EQ(ops->resize(r.target.self, &phy, &dev, &window), TARGET_OK);

    ASSERT_TRUE(ops->get_essentials(r.target.self, &r.essentials, &phy, &dev));
    ASSERT_EQ(r.essentials.image_count, 1u);
    framebuffer.surface_size = extent;
    framebuffer.swapchain_image = r.essentials.images[0];
    vk_error e = vk_create_graphics_buffers(&phy, &dev, ops->format(r.target.self), &framebuffer, 1, &render_pass,
                                            false, false);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    // Three frames of different colours: the two read-back images are made
    // once and take turns, each frame is written one frame later (its read
    // overlaps the next frame) or by the flush at the end, and each frame's
    // bytes are its own (BGRA in the image, RGBA in the file).
    const float colours[3][4] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    const uint8_t expected[3][4] = {{255, 0, 0, 255}, {0, 255, 255, 255}, {0, 0, 255, 255}};
    VkImage readback[2] = {};
    size_t frame_size = size_t{extent.width} * extent.height * 4;
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        EXPECT_EQ(draw_frame(colours[f]), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkImage used = r.readback.images[f % 2].image;
        ASSERT_NE(used, VK_NULL_HANDLE);
        if (f < 2)
            readback[f] = used;
        EXPECT_EQ(used, readback[f % 2]);
        // The frame before was handed to the writer's thread: once it is done, the stream holds it.
        if (f > 0) {
            EXPECT_TRUE(frame_writer_drain(&r.readback.writer));
        }
        ASSERT_EQ(fflush(raw), 0);
        EXPECT_EQ(static_cast<size_t>(ftell(raw)), f * frame_size);
    }
    EXPECT_NE(readback[0], readback[1]);
    EXPECT_TRUE(flush_frame_readback(&r));
    ASSERT_EQ(fflush(raw), 0);
    std::vector<uint8_t> bytes(3 * frame_size);
    rewind(raw);
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), raw), bytes.size());
    EXPECT_EQ(fgetc(raw), EOF);
    for (int f = 0; f < 3; ++f)
        for (size_t i = 0; i < frame_size; i += 4)
            ASSERT_EQ(0, memcmp(&bytes[f * frame_size + i], expected[f], 4)) << "frame " << f << " byte " << i;
    EXPECT_EQ(validation_messages(), 0u);
}

TEST_F(RenderTargetTest, AFrameWithoutReadBackLeavesTheImageAsDrawn)
{
    const render_target_ops *ops = r.target.ops;
    ASSERT_TRUE(ops->get_essentials(r.target.self, &r.essentials, &phy, &dev));
    r.output.pattern = nullptr;  // nothing wants the frame
    uint32_t image_index = 0;
    ASSERT_EQ(ops->begin_frame(r.target.self, &r.essentials, &dev, &image_index), TARGET_OK);
    VkImageLayout layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    frame_readback_plan plan = record_frame_readback(&r, image_index, &layout);
    EXPECT_FALSE(plan.output || plan.screenshot || plan.failed);
    EXPECT_EQ(layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(r.readback.images[0].image, VK_NULL_HANDLE);
    EXPECT_EQ(r.readback.images[1].image, VK_NULL_HANDLE);
    EXPECT_EQ(ops->end_frame(r.target.self, &r.essentials, &dev, image_index, layout, VK_NULL_HANDLE, VK_NULL_HANDLE),
              TARGET_OK);
    EXPECT_TRUE(finish_frame_readback(&r, &plan));
    vk_error waited = vk_render_wait_for_last_submission(&r.essentials, &dev);
    EXPECT_TRUE(vk_error_is_success(&waited));
    EXPECT_EQ(validation_messages(), 0u);
}

}  // namespace
