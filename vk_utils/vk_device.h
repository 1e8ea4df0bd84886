// GPU choice, logical device, and per-family command pools with their
// queues and primary command buffers.
#pragma once

#include "vk_utils/vk_error.h"

constexpr uint32_t vk_max_queue_families = 10;

struct vk_physical_device {
    VkPhysicalDevice physical_device;
    VkPhysicalDeviceProperties properties;
    VkPhysicalDeviceFeatures features;
    VkPhysicalDeviceMemoryProperties memories;
    VkQueueFamilyProperties queue_families[vk_max_queue_families];
    uint32_t queue_family_count;
    bool queue_families_incomplete;
};

struct vk_commands {
    VkQueueFlags qflags;
    VkCommandPool pool;
    VkQueue *queues;
    uint32_t queue_count;
    VkCommandBuffer *buffers;
    uint32_t buffer_count;
    // The queue family the pool was made for, so that a family index can be
    // mapped to its entry even where entry and family indices differ.
    uint32_t queue_family_index;
};

struct vk_device {
    VkDevice device;
    vk_commands *command_pools;
    uint32_t command_pool_count;
};

// What the automatic choice looks at for one physical device.
struct vk_device_candidate {
    VkPhysicalDeviceType type;
    // Index of the first family with graphics that can present, or -1.
    int32_t first_presentable_graphics_family;
};

// The automatic choice: the first discrete GPU with a presentable graphics
// family, else the last other qualifying device. -1 when none qualifies.
int32_t vk_choose_device_index(const vk_device_candidate *candidates, uint32_t count);
// A family qualifies when it has graphics and can present to the surface.
int32_t vk_first_presentable_graphics_family(const VkQueueFamilyProperties *families, const VkBool32 *can_present,
                                             uint32_t count);

// A null surface (a run without a window) lets every graphics family qualify.
vk_error vk_enumerate_devices(VkInstance instance, VkSurfaceKHR surface, vk_physical_device *phy,
                              uint32_t *gpu_index, bool gpu_index_given);
const char *vk_device_type_name(VkPhysicalDeviceType type);
vk_error vk_create_device(vk_physical_device *phy, vk_device *dev, VkQueueFlags qflags,
                          VkDeviceQueueCreateInfo *queue_infos, uint32_t *queue_info_count,
                          const char *const *extensions, uint32_t extension_count);
vk_error vk_create_commands(vk_physical_device *phy, vk_device *dev, VkDeviceQueueCreateInfo *queue_infos,
                            uint32_t queue_info_count, uint32_t buffers_per_pool);
void vk_free_device(vk_device *dev);

// Index of the command_pools entry made for a queue family, or -1.
int32_t vk_command_pool_for_family(const vk_device *dev, uint32_t queue_family_index);
// Index of the first command_pools entry whose family has graphics, or -1;
// what a run without a surface draws with.
int32_t vk_graphics_pool_entry(const vk_device *dev);
