// Uploads through staging buffers, read back from the device byte for byte.
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/vulkan/vulkan_device.h"
#include "vk_utils/vk_transfer.h"

namespace {

using Texel = std::array<uint8_t, 4>;

class TransferTest : public VulkanDeviceTest {
protected:
    // A device-local RGBA8 texture that can be uploaded to and read back.
    vk_image texture(VkExtent2D extent, bool mipmaps)
    {
        vk_image image = {};
        image.format = VK_FORMAT_R8G8B8A8_UNORM;
        image.extent = extent;
        image.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        image.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        image.make_view = true;
        image.address_mode = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        image.mipmaps = mipmaps;
        image.linear_filter = true;
        vk_error e = vk_create_images(&phy, &dev, &image, 1);
        EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
        return image;
    }

    // Every texel of one level, as read back from SHADER_READ_ONLY_OPTIMAL.
    std::vector<Texel> texels(const vk_image &image, uint32_t level)
    {
        std::vector<uint8_t> bytes = read_image_level(image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, level, 4);
        std::vector<Texel> out(bytes.size() / 4);
        memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }
};

// Distinct bytes everywhere, so that a shifted or padded row shows.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

TEST_F(TransferTest, BufferUploadReadsBackByteExact)
{
    vk_buffer buffer = {};
    buffer.size = 1000;  // not a multiple of any texel or word size beyond 4
    buffer.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                   VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    vk_error e = vk_create_buffers(&phy, &dev, &buffer, 1);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    std::vector<uint8_t> source = pattern(buffer.size, 3);
    e = vk_render_init_buffer(&phy, &dev, &ess, &buffer, source.data(), "vertices");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    EXPECT_EQ(read_buffer(buffer), source);
    vk_free_buffers(&dev, &buffer, 1);
}

TEST_F(TransferTest, TextureUploadReadsBackByteExact)
{
    // An odd width: rows must be tightly packed on the way in.
    vk_image image = texture({5, 3}, false);
    std::vector<uint8_t> source = pattern(5 * 3 * 4, 11);
    vk_error e = vk_render_init_texture(&phy, &dev, &ess, &image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                        source.data(), "textures/0.png");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    // The read-back starts from the final layout; the validation layer would
    // report any other.
    EXPECT_EQ(read_image_level(image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 4), source);
    vk_free_images(&dev, &image, 1);
}

TEST_F(TransferTest, TextureCopiedIntoAHostVisibleLinearImage)
{
    // The screenshot's way out: an image copy into linear host memory.
    vk_image image = texture({6, 4}, false);
    std::vector<uint8_t> source = pattern(6 * 4 * 4, 29);
    vk_error e = vk_render_init_texture(&phy, &dev, &ess, &image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        source.data(), "copied");
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    vk_image linear = {};
    linear.format = VK_FORMAT_R8G8B8A8_UNORM;
    linear.extent = image.extent;
    linear.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    linear.host_visible = true;
    e = vk_create_images(&phy, &dev, &linear, 1);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
    e = vk_render_transition_images(&dev, &ess, &linear, 1, VK_IMAGE_LAYOUT_PREINITIALIZED,
                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, "linear");
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    VkImageCopy region = {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {6, 4, 1};
    e = vk_render_copy_image(&dev, &ess, &linear, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &image,
                             VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, &region, "copied");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);

    VkImageSubresource sub = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout = {};
    vkGetImageSubresourceLayout(dev.device, linear.image, &sub, &layout);
    uint8_t *mapped = nullptr;
    ASSERT_EQ(vkMapMemory(dev.device, linear.image_mem, 0, VK_WHOLE_SIZE, 0, reinterpret_cast<void **>(&mapped)),
              VK_SUCCESS);
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(0, memcmp(mapped + layout.offset + y * layout.rowPitch, source.data() + y * 6 * 4, 6 * 4))
            << "row " << y;
    vkUnmapMemory(dev.device, linear.image_mem);
    vk_free_images(&dev, &linear, 1);
    vk_free_images(&dev, &image, 1);
}

TEST_F(TransferTest, SolidTextureKeepsItsColourOnEveryMipLevel)
{
    const Texel colour = {200, 100, 50, 255};
    struct {
        VkExtent2D extent;
        uint32_t levels;
    } cases[] = {{{1024, 512}, 11}, {{300, 200}, 9}, {{256, 64}, 9}, {{1, 1}, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.extent.width << "x" << c.extent.height);
        ASSERT_EQ(vk_mip_level_count(c.extent.width, c.extent.height), c.levels);
        vk_image image = texture(c.extent, true);
        std::vector<Texel> source(c.extent.width * c.extent.height, colour);
        // With mipmaps, every level ends sampled whatever final layout is asked for.
        vk_error e = vk_render_init_texture(&phy, &dev, &ess, &image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                            source[0].data(), "solid");
        EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
        // The last level read is the image's last one: a level beyond the
        // chain would be reported by the validation layer.
        for (uint32_t level = 0; level < c.levels; ++level) {
            VkExtent2D extent = mip_extent(c.extent, level);
            std::vector<Texel> got = texels(image, level);
            ASSERT_EQ(got.size(), extent.width * extent.height);
            EXPECT_EQ(got, std::vector<Texel>(got.size(), colour)) << "level " << level;
        }
        vk_free_images(&dev, &image, 1);
    }
}

TEST_F(TransferTest, MipLevelsAverageTheLevelAbove)
{
    // A 4x4 texture of four solid 2x2 quadrants. Every channel is a multiple
    // of 4, so each average is exact.
    const Texel quadrant[4] = {{0, 64, 128, 255}, {128, 192, 0, 255}, {64, 0, 192, 131}, {192, 128, 64, 3}};
    std::vector<Texel> source(16);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            source[y * 4 + x] = quadrant[(y / 2) * 2 + x / 2];
    vk_image image = texture({4, 4}, true);
    vk_error e = vk_render_init_texture(&phy, &dev, &ess, &image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                        source[0].data(), "quadrants");
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    EXPECT_EQ(texels(image, 0), source);
    EXPECT_EQ(texels(image, 1), std::vector<Texel>(quadrant, quadrant + 4));
    Texel mean;
    for (int c = 0; c < 4; ++c)
        mean[c] = static_cast<uint8_t>((quadrant[0][c] + quadrant[1][c] + quadrant[2][c] + quadrant[3][c]) / 4);
    EXPECT_EQ(texels(image, 2), std::vector<Texel>{mean});
    vk_free_images(&dev, &image, 1);
}

TEST_F(TransferTest, FormatWithoutLinearFilteringKeepsLevelZeroOnly)
{
    const VkFormat format = VK_FORMAT_R8G8B8A8_UINT;
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(phy.physical_device, format, &props);
    ASSERT_EQ(props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT, 0u)
        << "an integer format should not filter linearly";

    vk_image image = {};
    image.format = format;
    image.extent = {4, 4};
    image.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    image.make_view = true;
    image.mipmaps = true;
    vk_error e = vk_create_images(&phy, &dev, &image, 1);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    std::vector<uint8_t> source = pattern(4 * 4 * 4, 5);
    testing::internal::CaptureStdout();
    e = vk_render_init_texture(&phy, &dev, &ess, &image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, source.data(),
                               "textures/3.png");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    testing::internal::CaptureStdout();
    vk_error_report(stdout, &e);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "texture image format does not support linear blitting! textures/3.png image\n");
    // Every level went to the final layout; level 0 holds the picture.
    EXPECT_EQ(read_image_level(image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 4), source);
    // The last level, whose contents are undefined, is in the final layout too.
    read_image_level(image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 2, 4);
    vk_free_images(&dev, &image, 1);
}

TEST_F(TransferTest, UpdateReplacesLevelZeroAndKeepsTheLayout)
{
    vk_image image = texture({4, 2}, false);
    std::vector<uint8_t> first = pattern(4 * 2 * 4, 1), second = pattern(4 * 2 * 4, 77);
    vk_error e = vk_render_init_texture(&phy, &dev, &ess, &image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                        first.data(), "iKeyboard");
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
    for (const std::vector<uint8_t> *contents : {&second, &first}) {
        e = vk_render_update_texture(&phy, &dev, &ess, &image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                     contents->data(), "iKeyboard");
        EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
        // Read from SHADER_READ_ONLY_OPTIMAL: the layout the image must be back in.
        EXPECT_EQ(read_image_level(image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 4), *contents);
    }
    vk_free_images(&dev, &image, 1);
}

TEST_F(TransferTest, TransitionMovesEveryImageOfTheArray)
{
    vk_image images[3] = {texture({2, 2}, false), texture({3, 1}, false), texture({1, 4}, false)};
    vk_error e = vk_render_transition_images(&dev, &ess, images, 3, VK_IMAGE_LAYOUT_UNDEFINED,
                                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, "three");
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);

    std::vector<uint8_t> contents[3];
    for (int i = 0; i < 3; ++i) {
        contents[i] = pattern(images[i].extent.width * images[i].extent.height * 4, static_cast<uint8_t>(40 * i));
        vk_buffer staging;
        e = vk_render_create_staging_buffer(&phy, &dev, &staging, contents[i].data(),
                                            static_cast<uint32_t>(contents[i].size()), "three");
        ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
        VkBufferImageCopy region = {};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {images[i].extent.width, images[i].extent.height, 1};
        // Copying into TRANSFER_DST_OPTIMAL is valid only if the transition reached this image.
        e = vk_render_copy_buffer_to_image(&dev, &ess, &images[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &staging,
                                           &region, "three");
        EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
        vk_free_buffers(&dev, &staging, 1);
    }

    e = vk_render_transition_images(&dev, &ess, images, 3, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, "three");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read_image_level(images[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 4), contents[i])
            << "image " << i;
    vk_free_images(&dev, images, 3);
}

}  // namespace
