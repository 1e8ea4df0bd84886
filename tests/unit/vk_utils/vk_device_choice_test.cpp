// The automatic GPU choice, the queue-family qualification, device type
// names and the mapping from queue family to command pool.
#include <vector>

#include <gtest/gtest.h>

#include "vk_utils/vk_device.h"

namespace {

constexpr VkPhysicalDeviceType discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr VkPhysicalDeviceType integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr VkPhysicalDeviceType virtual_gpu = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
constexpr VkPhysicalDeviceType cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
constexpr VkPhysicalDeviceType other = VK_PHYSICAL_DEVICE_TYPE_OTHER;

TEST(DeviceChoice, DiscretePreferredElseTheLastQualifying)
{
    const struct {
        const char *name;
        std::vector<vk_device_candidate> devices;
        int32_t expected;
    } cases[] = {
        {"integrated then discrete", {{integrated, 0}, {discrete, 0}}, 1},
        {"discrete then integrated", {{discrete, 0}, {integrated, 0}}, 0},
        {"two discrete: the first", {{discrete, 1}, {discrete, 0}}, 0},
        {"integrated, then two discrete", {{integrated, 0}, {discrete, 2}, {discrete, 0}}, 1},
        {"only non-discrete: the last", {{integrated, 0}, {cpu, 0}, {virtual_gpu, 3}}, 2},
        {"other type counts as non-discrete", {{other, 0}, {integrated, 0}}, 1},
        {"a discrete GPU that cannot present does not qualify", {{integrated, 0}, {discrete, -1}, {cpu, 0}}, 2},
        {"the last non-discrete that qualifies", {{integrated, 0}, {cpu, -1}}, 0},
        {"nothing qualifies", {{discrete, -1}, {integrated, -1}}, -1},
        {"no devices", {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vk_choose_device_index(c.devices.data(), static_cast<uint32_t>(c.devices.size())), c.expected);
    }
}

constexpr VkQueueFlags graphics = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags compute = VK_QUEUE_COMPUTE_BIT;
constexpr VkQueueFlags transfer = VK_QUEUE_TRANSFER_BIT;

struct family {
    VkQueueFlags flags;
    VkBool32 can_present;
};

TEST(DeviceChoice, FirstFamilyWithGraphicsThatCanPresent)
{
    const struct {
        const char *name;
        std::vector<family> families;
        int32_t expected;
    } cases[] = {
        {"graphics that cannot present, present without graphics",
         {{graphics | compute | transfer, VK_FALSE}, {compute | transfer, VK_TRUE}}, -1},
        {"one family that does both", {{graphics | compute | transfer, VK_TRUE}}, 0},
        {"the first of two", {{graphics, VK_TRUE}, {graphics | compute, VK_TRUE}}, 0},
        {"after a transfer-only family", {{transfer, VK_TRUE}, {graphics, VK_TRUE}}, 1},
        {"after a graphics family that cannot present", {{graphics, VK_FALSE}, {compute, VK_TRUE}, {graphics, VK_TRUE}},
         2},
        {"no families", {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VkQueueFamilyProperties> props;
        std::vector<VkBool32> present;
        for (const family &f : c.families) {
            VkQueueFamilyProperties p = {};
            p.queueFlags = f.flags;
            p.queueCount = 1;
            props.push_back(p);
            present.push_back(f.can_present);
        }
        EXPECT_EQ(vk_first_presentable_graphics_family(props.data(), present.data(),
                                                       static_cast<uint32_t>(props.size())),
                  c.expected);
    }
}

TEST(DeviceChoice, DeviceTypeNames)
{
    const struct {
        int32_t type;
        const char *name;
    } cases[] = {
        {0, "Neither GPU nor CPU"}, {1, "Integrated GPU"},           {2, "Discrete GPU"},
        {3, "Virtual GPU"},         {4, "CPU"},                      {5, "Unrecognized device type"},
        {-1, "Unrecognized device type"}, {0x7FFFFFFF, "Unrecognized device type"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(vk_device_type_name(static_cast<VkPhysicalDeviceType>(c.type)), c.name);
    }
}

TEST(DeviceChoice, CommandPoolForFamilyWhereEntryAndFamilyDiffer)
{
    // Pools made for families 0, 2 and 3 (family 1 had no graphics).
    vk_commands pools[3] = {};
    pools[0].queue_family_index = 0;
    pools[1].queue_family_index = 2;
    pools[2].queue_family_index = 3;
    vk_device dev = {};
    dev.command_pools = pools;
    dev.command_pool_count = 3;

    const struct {
        uint32_t family;
        int32_t entry;
    } cases[] = {{0, 0}, {1, -1}, {2, 1}, {3, 2}, {4, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(vk_command_pool_for_family(&dev, c.family), c.entry);
    }

    // Entries whose pool was not created are not looked at.
    dev.command_pool_count = 1;
    EXPECT_EQ(vk_command_pool_for_family(&dev, 2), -1);
}

}  // namespace
