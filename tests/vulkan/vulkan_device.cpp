#include "tests/vulkan/vulkan_device.h"

#include <cstdio>
#include <cstring>

#include "vk_utils/vk_transfer.h"

std::string probe_spirv(const char *name)
{
    return std::string(VULKAN_TEST_SPIRV_DIR) + "/" + name;
}

static std::string describe_record(const vk_error_record &r)
{
    if (r.type == ERROR_TYPE_NONE)
        return "none";
    char text[256];
    snprintf(text, sizeof text, "type %u value %d at %s:%u", static_cast<unsigned>(r.type), r.value,
             r.file ? r.file : "?", r.line);
    return text;
}

std::string describe(const vk_error &e)
{
    return "error " + describe_record(e.error) + ", cause " + describe_record(e.cause);
}

VKAPI_ATTR VkBool32 VKAPI_CALL VulkanDeviceTest::on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                             VkDebugUtilsMessageTypeFlagsEXT,
                                                             const VkDebugUtilsMessengerCallbackDataEXT *data,
                                                             void *user)
{
    auto *self = static_cast<VulkanDeviceTest *>(user);
    if (!self->expected_id_.empty() && data->pMessageIdName != nullptr && self->expected_id_ == data->pMessageIdName) {
        ++self->expected_seen_;
        return VK_TRUE;
    }
    ++self->messages_;
    // stderr, so that tests capturing stdout see only the program's lines.
    fprintf(stderr, "validation %s: %s\n",
            (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) ? "error" : "warning",
            data->pMessage ? data->pMessage : "");
    return VK_FALSE;
}

void VulkanDeviceTest::SetUp()
{
    VkDebugUtilsMessengerCreateInfoEXT messenger_info = {};
    messenger_info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger_info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info.pfnUserCallback = on_message;
    messenger_info.pUserData = this;

    const char *layers[] = {"VK_LAYER_KHRONOS_validation"};
    // Both extensions come with the layer.
    const char *extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME};
    VkApplicationInfo app = {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "vulkan tests";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // Hazards between the commands of one submission are checked as well.
    VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    VkValidationFeaturesEXT features = {};
    features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = enables;
    // The messenger is chained too, so that instance creation and
    // destruction are watched.
    features.pNext = &messenger_info;
    info.pNext = &features;
    info.pApplicationInfo = &app;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = layers;
    info.enabledExtensionCount = 2;
    info.ppEnabledExtensionNames = extensions;
    VkResult res = vkCreateInstance(&info, nullptr, &instance_);
    ASSERT_EQ(res, VK_SUCCESS) << "an instance with the validation layer (is vulkan-validationlayers installed?)";

    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
    ASSERT_NE(create_messenger, nullptr);
    ASSERT_EQ(create_messenger(instance_, &messenger_info, nullptr, &messenger_), VK_SUCCESS);

    uint32_t count = 1;
    res = vkEnumeratePhysicalDevices(instance_, &count, &phy.physical_device);
    ASSERT_TRUE(res == VK_SUCCESS || res == VK_INCOMPLETE) << res;
    ASSERT_EQ(count, 1u) << "no Vulkan device (VK_DRIVER_FILES should name lavapipe's ICD)";
    vkGetPhysicalDeviceProperties(phy.physical_device, &phy.properties);
    vkGetPhysicalDeviceFeatures(phy.physical_device, &phy.features);
    vkGetPhysicalDeviceMemoryProperties(phy.physical_device, &phy.memories);
    phy.queue_family_count = vk_max_queue_families;
    vkGetPhysicalDeviceQueueFamilyProperties(phy.physical_device, &phy.queue_family_count, phy.queue_families);

    VkDeviceQueueCreateInfo queue_infos[vk_max_queue_families];
    uint32_t queue_info_count = vk_max_queue_families;
    vk_error e = vk_create_device(&phy, &dev, VK_QUEUE_GRAPHICS_BIT, queue_infos, &queue_info_count, nullptr, 0);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
    e = vk_create_commands(&phy, &dev, queue_infos, queue_info_count, 5);
    ASSERT_TRUE(vk_error_is_success(&e)) << describe(e);
    ASSERT_GE(dev.command_pool_count, 1u);

    ess.present_queue = dev.command_pools[0].queues[0];
    ess.cmd_buffer = dev.command_pools[0].buffers[0];
    VkFenceCreateInfo fence_info = {};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    ASSERT_EQ(vkCreateFence(dev.device, &fence_info, nullptr, &ess.exec_fence), VK_SUCCESS);
    ess.first_submission = true;
}

void VulkanDeviceTest::TearDown()
{
    if (dev.device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(dev.device);
        vkDestroyFence(dev.device, ess.exec_fence, nullptr);
        // Objects a test left behind are reported here.
        vk_free_device(&dev);
    }
    if (messenger_ != VK_NULL_HANDLE) {
        auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
        destroy_messenger(instance_, messenger_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE)
        vkDestroyInstance(instance_, nullptr);
    EXPECT_EQ(messages_, 0u) << "the validation layer reported problems (printed on stderr)";
}

std::vector<uint8_t> VulkanDeviceTest::read_image_level(const vk_image &image, VkImageLayout layout, uint32_t level,
                                                        uint32_t texel_size)
{
    VkExtent2D extent = mip_extent(image.extent, level);
    uint32_t layers = vk_image_layers(&image);  // a cube's six faces one after the other
    vk_buffer out = {};
    out.size = extent.width * extent.height * texel_size * layers;
    out.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    out.host_visible = true;
    vk_error e = vk_create_buffers(&phy, &dev, &out, 1);
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);

    e = vk_render_copy_begin(&ess, "image", "read-back");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);

    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = layout;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, layers};
    vkCmdPipelineBarrier(ess.cmd_buffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);

    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, layers};
    region.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(ess.cmd_buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out.buffer, 1,
                           &region);

    if (layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.newLayout = layout;
        vkCmdPipelineBarrier(ess.cmd_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                             0, nullptr, 0, nullptr, 1, &barrier);
    }
    VkBufferMemoryBarrier to_host = {};
    to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = out.buffer;
    to_host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(ess.cmd_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                         &to_host, 0, nullptr);

    e = vk_render_copy_end(&dev, &ess);
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);

    std::vector<uint8_t> bytes(out.size);
    void *mapped = nullptr;
    EXPECT_EQ(vkMapMemory(dev.device, out.buffer_mem, 0, out.size, 0, &mapped), VK_SUCCESS);
    if (mapped != nullptr) {
        memcpy(bytes.data(), mapped, out.size);
        vkUnmapMemory(dev.device, out.buffer_mem);
    }
    vk_free_buffers(&dev, &out, 1);
    return bytes;
}

std::vector<uint8_t> VulkanDeviceTest::read_buffer(vk_buffer &buffer)
{
    vk_buffer out = {};
    out.size = buffer.size;
    out.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    out.host_visible = true;
    vk_error e = vk_create_buffers(&phy, &dev, &out, 1);
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);
    e = vk_render_copy_buffer(&dev, &ess, &out, &buffer, buffer.size, "read-back");
    EXPECT_TRUE(vk_error_is_success(&e)) << describe(e);

    std::vector<uint8_t> bytes(out.size);
    void *mapped = nullptr;
    EXPECT_EQ(vkMapMemory(dev.device, out.buffer_mem, 0, out.size, 0, &mapped), VK_SUCCESS);
    if (mapped != nullptr) {
        memcpy(bytes.data(), mapped, out.size);
        vkUnmapMemory(dev.device, out.buffer_mem);
    }
    vk_free_buffers(&dev, &out, 1);
    return bytes;
}
