// Buffers, images and the choice of their memory.
#include <gtest/gtest.h>

#include "tests/vulkan/vulkan_device.h"
#include "vk_utils/vk_memory.h"
#include "vk_utils/vk_render_pass.h"
#include "vk_utils/vk_transfer.h"

namespace {

// ---- Memory type choice over hand-made tables: no device needed.

constexpr VkMemoryPropertyFlags device_local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
// Both flags must be present in a type for it to match. Coherent memory needs no explicit flush
// after the host writes to it.
constexpr VkMemoryPropertyFlags host_visible =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// The 64-bit type matters: 2048 * MiB is 2147483648, one more than a 32-bit int can hold.
constexpr VkDeviceSize MiB = 1024 * 1024;

// Type 0 lives on a 1 MiB heap; types 1 to 3 on a 1 GiB heap.
vk_physical_device memory_table()
{
    vk_physical_device phy = {};
    // A reference, so the assignments below fill the record that is returned.
    VkPhysicalDeviceMemoryProperties &m = phy.memories;
    m.memoryHeapCount = 2;
    m.memoryHeaps[0] = {1 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    m.memoryHeaps[1] = {1024 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    m.memoryTypeCount = 4;
    m.memoryTypes[0] = {device_local, 0};
    // The same flags as type 0 on the larger heap, so only the requested size can decide between
    // the two.
    m.memoryTypes[1] = {device_local, 1};
    m.memoryTypes[2] = {host_visible, 1};
    // Has the flags of both other kinds plus one more, so it matches either request once the types
    // before it are ruled out.
    m.memoryTypes[3] = {device_local | host_visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1};
    return phy;
}

struct MemoryChoice {
    const char *what;
    VkDeviceSize size;
    // Bit i allows memory type i, as in VkMemoryRequirements::memoryTypeBits.
    uint32_t type_bits;
    VkMemoryPropertyFlags wanted;
    // An index into the table, or the type count, here 4, when no type fits.
    uint32_t expected;
};

TEST(MemoryTypeChoice, FollowsTypeBitsHeapSizeAndFlags)
{
    // A type must pass three tests: its bit is set, its heap is at least the size, and it has all
    // the wanted flags. With bits 0xC only types 2 and 3 are allowed; type 2 is not device-local,
    // so 3 is expected. With 2 MiB, type 0 fails on its 1 MiB heap and type 1 follows.
    const MemoryChoice cases[] = {
        {"several fit: the lowest index wins", 4096, 0xF, device_local, 0},
        {"a heap exactly the size fits", 1 * MiB, 0xF, device_local, 0},
        {"a heap too small is passed over though its flags fit", 2 * MiB, 0xF, device_local, 1},
        {"host-visible and coherent", 4096, 0xF, host_visible, 2},
        {"all flags of a type need not be wanted", 4096, 0x8, host_visible, 3},
        {"types outside memoryTypeBits are skipped", 4096, 0xC, device_local, 3},
        {"bits beyond the type count are ignored", 4096, 0xFFFFFFF0u, device_local, 4},
        {"no type allowed", 4096, 0x0, device_local, 4},
        {"no heap large enough", 2048 * MiB, 0xF, device_local, 4},
        {"no type has the flags", 4096, 0x3, host_visible, 4},
    };
    vk_physical_device phy = memory_table();
    for (const MemoryChoice &c : cases) {
        // The fields are size, alignment and type bits; the alignment is the same in all rows and
        // plays no part in the expected results.
        VkMemoryRequirements req = {c.size, 256, c.type_bits};
        EXPECT_EQ(vk_find_memory_type(&phy, req, c.wanted), c.expected) << c.what;
    }
}

TEST(MipLevels, AreTheBitLengthOfTheLargerSide)
{
    // Halving the larger side down to 1 takes one level per binary digit. 1023 needs 10 digits and
    // 1024 needs 11, while 300 lies between 256 and 511 and needs 9. The swapped pair 300x200 and
    // 200x300 shows that either side may be the larger.
    struct {
        uint32_t width, height, levels;
    } cases[] = {{1024, 512, 11}, {300, 200, 9}, {1, 1, 1}, {256, 64, 9}, {200, 300, 9},
                 {1023, 1, 10}, {1, 1024, 11}, {16384, 16383, 15}, {16383, 2, 14}};
    for (const auto &c : cases)
        EXPECT_EQ(vk_mip_level_count(c.width, c.height), c.levels) << c.width << "x" << c.height;
}

// ---- Buffers and images on the device.

class MemoryTest : public VulkanDeviceTest {};

TEST_F(MemoryTest, BufferGetsAViewOnlyForTexelUsage)
{
    vk_buffer buffers[2] = {};
    // A vertex buffer asking for a view gets none and still counts as made.
    buffers[0].size = 256;
    buffers[0].usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    buffers[0].make_view = true;
    buffers[0].format = VK_FORMAT_R32_SFLOAT;
    // Copied whole so that the usage set next is the only difference, and the only possible reason
    // for one buffer having a view and the other none.
    buffers[1] = buffers[0];
    buffers[1].usage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;

    vk_error e = vk_create_buffers(&phy, &dev, buffers, 2);
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    for (const vk_buffer &b : buffers) {
        EXPECT_NE(b.buffer, VK_NULL_HANDLE);
        EXPECT_NE(b.buffer_mem, VK_NULL_HANDLE);
    }
    EXPECT_EQ(buffers[0].view, VK_NULL_HANDLE);
    EXPECT_NE(buffers[1].view, VK_NULL_HANDLE);
    vk_free_buffers(&dev, buffers, 2);
}

TEST_F(MemoryTest, MipmappedImageHasTheWholeChainAndNoMore)
{
    struct {
        VkExtent2D extent;
        uint32_t levels;
    } cases[] = {{{1024, 512}, 11}, {{300, 200}, 9}, {{1, 1}, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.extent.width << "x" << c.extent.height);
        vk_image image = {};
        image.format = VK_FORMAT_R8G8B8A8_UNORM;
        image.extent = c.extent;
        // The transfer destination bit is also required by the barriers below, which move levels
        // to TRANSFER_DST_OPTIMAL.
        image.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        image.make_view = true;
        image.mipmaps = true;
        vk_error e = vk_create_images(&phy, &dev, &image, 1);
        // Fatal, because the barriers below would otherwise be recorded with a null image.
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

        // The validation layer knows the image's level count: a barrier on
        // the last level passes, one on the level after it is reported.
        e = vk_render_copy_begin(&ess, "image", "levels");
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        // UNDEFINED is valid as the old layout whatever state the level is in; its contents may be
        // lost, which does not matter here.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image.image;
        // Levels count from 0, so the last one is levels - 1: for 1024x512 with 11 levels it is
        // level 10. A chain that was too short would make this barrier invalid.
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, c.levels - 1, 1, 0, 1};
        vkCmdPipelineBarrier(ess.cmd_buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        // Announced only after the first barrier, so that a complaint about the valid level is not
        // taken for the expected one.
        expect_validation_message("VUID-VkImageMemoryBarrier-subresourceRange-01486");
        barrier.subresourceRange.baseMipLevel = c.levels;
        // With VK_REMAINING_MIP_LEVELS the rule on base plus count does not apply, so only the
        // rule on the base level is broken and a single message is due.
        barrier.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
        vkCmdPipelineBarrier(ess.cmd_buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        // An image with even one level too many would make the second barrier valid, and the count
        // would be 0.
        EXPECT_EQ(expected_messages_seen(), 1u);
        expect_validation_message("");
        e = vk_render_copy_end(&dev, &ess);
        EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
        // Freed only after vk_render_copy_end, since the recorded commands refer to the image.
        vk_free_images(&dev, &image, 1);
    }
}

TEST_F(MemoryTest, RecordWithoutAFittingMemoryTypeIsNotMadeAndLeavesNoCause)
{
    // The device's own record, but with heaps too small for anything.
    vk_physical_device small = phy;
    // Only the copy's heap sizes are shrunk. The flags and type bits remain those of the real
    // device, so the search can fail on size alone.
    for (uint32_t h = 0; h < small.memories.memoryHeapCount; ++h)
        small.memories.memoryHeaps[h].size = 16;

    vk_buffer buffer = {};
    buffer.size = 4096;
    buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    buffer.host_visible = true;
    vk_error e = vk_create_buffers(&small, &dev, &buffer, 1);
    EXPECT_EQ(e.error.value, VK_INCOMPLETE) << describe(e);
    // No Vulkan call failed; the search just found no type. VK_INCOMPLETE therefore comes without
    // a cause, unlike a failed allocation, which would bring its VkResult along.
    EXPECT_EQ(e.cause.type, ERROR_TYPE_NONE) << describe(e);
    // Creation precedes the memory search, which needs the buffer's requirements, so the handle
    // exists and must be freed.
    EXPECT_NE(buffer.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(buffer.buffer_mem, VK_NULL_HANDLE);

    vk_image image = {};
    image.format = VK_FORMAT_R8G8B8A8_UNORM;
    image.extent = {64, 64};
    image.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    image.make_view = true;
    e = vk_create_images(&small, &dev, &image, 1);
    EXPECT_EQ(e.error.value, VK_INCOMPLETE) << describe(e);
    EXPECT_EQ(e.cause.type, ERROR_TYPE_NONE) << describe(e);
    EXPECT_NE(image.image, VK_NULL_HANDLE);
    EXPECT_EQ(image.image_mem, VK_NULL_HANDLE);
    // A view was asked for, but an image must have memory bound before a view of it can be
    // created.
    EXPECT_EQ(image.view, VK_NULL_HANDLE);

    // What was made is released; the validation layer reports any leak.
    vk_free_buffers(&dev, &buffer, 1);
    vk_free_images(&dev, &image, 1);
}

TEST_F(MemoryTest, HostVisibleImageIsLinearPreinitializedTransferOnlyAndUnsampled)
{
    vk_image image = {};
    image.format = VK_FORMAT_R8G8B8A8_UNORM;
    image.extent = {7, 5};
    // Sampling is requested on purpose, to see it removed from the record for a host-visible
    // image.
    image.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    image.host_visible = true;
    vk_error e = vk_create_images(&phy, &dev, &image, 1);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    // The utility writes the reduced usage back into the caller's record, so code that reads it
    // afterwards sees what the image was made with.
    EXPECT_EQ(image.usage, static_cast<VkImageUsageFlags>(VK_IMAGE_USAGE_TRANSFER_DST_BIT));
    EXPECT_EQ(image.sampler, VK_NULL_HANDLE);
    EXPECT_EQ(image.view, VK_NULL_HANDLE);

    // Only a linear image has a subresource layout the host may ask for.
    VkImageSubresource sub = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout = {};
    vkGetImageSubresourceLayout(dev.device, image.image, &sub, &layout);
    // Seven texels of four bytes make 28 bytes. The driver may pad rows, so the pitch can be
    // larger but not smaller.
    EXPECT_GE(layout.rowPitch, 7u * 4);

    // Its memory can be mapped.
    void *mapped = nullptr;
    // A failed mapping does not end the test, so the image is still freed at the end; the unmap is
    // skipped in that case.
    EXPECT_EQ(vkMapMemory(dev.device, image.image_mem, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    if (mapped)
        vkUnmapMemory(dev.device, image.image_mem);

    // The validation layer checks the old layout of a transition against the
    // image's real one: this one starts preinitialized.
    e = vk_render_transition_images(&dev, &ess, &image, 1, VK_IMAGE_LAYOUT_PREINITIALIZED,
                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, "linear");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    vk_free_images(&dev, &image, 1);
}

TEST_F(MemoryTest, DepthStencilImageGetsADepthAndStencilView)
{
    VkFormat format = vk_choose_depth_format(&phy);
    // lavapipe supports the first format of the list, which has both aspects.
    ASSERT_EQ(format, VK_FORMAT_D32_SFLOAT_S8_UINT);

    vk_image depth = {};
    depth.format = format;
    depth.extent = {16, 16};
    depth.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    depth.make_view = true;
    // Set although the image is not used for sampling: the option alone must not bring a sampler,
    // as the check below shows.
    depth.anisotropy = true;
    vk_error e = vk_create_images(&phy, &dev, &depth, 1);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
    EXPECT_NE(depth.view, VK_NULL_HANDLE);
    EXPECT_EQ(depth.sampler, VK_NULL_HANDLE);

    // A barrier over both aspects is valid only for an image that has both.
    e = vk_render_transition_images(&dev, &ess, &depth, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, "depth");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    vk_free_images(&dev, &depth, 1);
}

TEST_F(MemoryTest, SampledImagesGetSamplersWithTheirOptions)
{
    // Each of these is checked by the validation layer on creation; the
    // sampler's anisotropy must be allowed by the enabled features.
    vk_image images[3] = {};
    // Settings common to all three; the lines after the loop then replace single fields, so they
    // must stay behind it.
    for (vk_image &i : images) {
        i.format = VK_FORMAT_R8G8B8A8_UNORM;
        i.extent = {300, 200};
        i.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        i.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        i.make_view = true;
        i.address_mode = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    }
    // For 300x200 this means a chain of 9 levels, and the sampler combines it with anisotropy and
    // linear filtering.
    images[0].mipmaps = true;
    images[0].anisotropy = true;
    images[0].linear_filter = true;
    images[1].address_mode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Replaces the usage from the loop rather than adding to it, so the transfer bits are gone and
    // the image can be rendered to and sampled.
    images[2].usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // Mipmaps stay off for this image, because Vulkan allows a multisampled image only one level.
    images[2].multisample = true;

    vk_error e = vk_create_images(&phy, &dev, images, 3);
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    // All three must be complete, whichever options they have: each has sampled usage and asked
    // for a view, so a sampler is due as well.
    for (const vk_image &i : images) {
        EXPECT_NE(i.image, VK_NULL_HANDLE);
        EXPECT_NE(i.image_mem, VK_NULL_HANDLE);
        EXPECT_NE(i.view, VK_NULL_HANDLE);
        EXPECT_NE(i.sampler, VK_NULL_HANDLE);
    }
    vk_free_images(&dev, images, 3);
}

}  // namespace
