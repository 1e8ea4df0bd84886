// A headless device for tests: the first physical device of an instance
// with the Khronos validation layer (synchronisation checks included), a
// logical device with its command pools, and render essentials filled by
// hand with what the one-shot transfers use. Every message the validation
// layer reports fails the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk_utils/vk_device.h"
#include "vk_utils/vk_memory.h"
#include "vk_utils/vk_render_essentials.h"

// Where the build put the probe shaders' SPIR-V.
#ifndef VULKAN_TEST_SPIRV_DIR
#error "VULKAN_TEST_SPIRV_DIR must name the directory of the compiled probe shaders"
#endif

std::string probe_spirv(const char *name);

class VulkanDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies one mip level of a colour image (of every layer: a cube's six
    // faces), which is and stays in `layout`, into host memory, tightly packed.
    std::vector<uint8_t> read_image_level(const vk_image &image, VkImageLayout layout, uint32_t level,
                                          uint32_t texel_size);
    // Copies a buffer into a host-visible one with vk_render_copy_buffer and maps it.
    std::vector<uint8_t> read_buffer(vk_buffer &buffer);

    // Messages the validation layer has reported so far.
    uint32_t validation_messages() const { return messages_; }

    // Lets one kind of message through as the expected outcome of an invalid
    // call, counted instead of failing the test. The layer is then told to
    // skip the call, so the driver never sees it.
    void expect_validation_message(const char *message_id)
    {
        expected_id_ = message_id;
        expected_seen_ = 0;
    }
    uint32_t expected_messages_seen() const { return expected_seen_; }

    VkInstance instance_ = VK_NULL_HANDLE;
    vk_physical_device phy = {};
    vk_device dev = {};
    vk_render_essentials ess = {};

private:
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    uint32_t messages_ = 0;
    std::string expected_id_;
    uint32_t expected_seen_ = 0;

    static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT types,
                                                     const VkDebugUtilsMessengerCallbackDataEXT *data,
                                                     void *user);
};

// The extent of a mip level.
inline VkExtent2D mip_extent(VkExtent2D extent, uint32_t level)
{
    uint32_t w = extent.width >> level, h = extent.height >> level;
    return {w ? w : 1, h ? h : 1};
}

// Prints the record of a failed operation when an expectation on it fails.
std::string describe(const vk_error &e);
