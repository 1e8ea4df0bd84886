#include "vk_utils/vk_device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

int32_t vk_choose_device_index(const vk_device_candidate *candidates, uint32_t count)
{
    int32_t fallback = -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (candidates[i].first_presentable_graphics_family < 0)
            continue;
        if (candidates[i].type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)
            return static_cast<int32_t>(i);
        fallback = static_cast<int32_t>(i);
    }
    return fallback;
}

int32_t vk_first_presentable_graphics_family(const VkQueueFamilyProperties *families, const VkBool32 *can_present,
                                             uint32_t count)
{
    for (uint32_t j = 0; j < count; ++j)
        if ((families[j].queueFlags & VK_QUEUE_GRAPHICS_BIT) && can_present[j])
            return static_cast<int32_t>(j);
    return -1;
}

static int32_t first_presentable_graphics_family(VkPhysicalDevice device, VkSurfaceKHR surface)
{
    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, nullptr);
    if (family_count == 0)
        return -1;
    VkQueueFamilyProperties *families =
        static_cast<VkQueueFamilyProperties *>(malloc(family_count * sizeof *families));
    VkBool32 *can_present = static_cast<VkBool32 *>(calloc(family_count, sizeof *can_present));
    int32_t found = -1;
    if (families != nullptr && can_present != nullptr) {
        vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, families);
        for (uint32_t j = 0; j < family_count; ++j) {
            if (surface == VK_NULL_HANDLE)
                can_present[j] = VK_TRUE;
            else
                vkGetPhysicalDeviceSurfaceSupportKHR(device, j, surface, &can_present[j]);
        }
        found = vk_first_presentable_graphics_family(families, can_present, family_count);
    }
    free(families);
    free(can_present);
    return found;
}

vk_error vk_enumerate_devices(VkInstance instance, VkSurfaceKHR surface, vk_physical_device *phy,
                              uint32_t *gpu_index, bool gpu_index_given)
{
    vk_error retval = {};
    uint32_t count = 0;

    VkResult res = vkEnumeratePhysicalDevices(instance, &count, nullptr);
    if (!vk_error_record_result_here(&retval.error, res))
        return retval;
    if (count == 0) {
        vk_error_say(&retval, "No Vulkan device found.\n");
        vk_error_set_vkresult_here(&retval.error, VK_ERROR_INCOMPATIBLE_DRIVER);
        return retval;
    }

    VkPhysicalDevice *devices = static_cast<VkPhysicalDevice *>(malloc(count * sizeof *devices));
    if (devices == nullptr) {
        vk_error_set_errno_here(&retval.error, errno);
        return retval;
    }
    res = vkEnumeratePhysicalDevices(instance, &count, devices);
    if (!vk_error_record_result_here(&retval.error, res)) {
        free(devices);
        return retval;
    }

    if (!gpu_index_given) {
        // Visit devices in order, stopping at the first qualifying discrete GPU.
        vk_device_candidate *candidates = static_cast<vk_device_candidate *>(calloc(count, sizeof *candidates));
        if (candidates == nullptr) {
            vk_error_set_errno_here(&retval.error, errno);
            free(devices);
            return retval;
        }
        uint32_t visited = 0;
        while (visited < count) {
            vk_device_candidate *candidate = &candidates[visited++];
            candidate->first_presentable_graphics_family =
                first_presentable_graphics_family(devices[visited - 1], surface);
            if (candidate->first_presentable_graphics_family < 0)
                continue;
            VkPhysicalDeviceProperties props;
            vkGetPhysicalDeviceProperties(devices[visited - 1], &props);
            candidate->type = props.deviceType;
            if (candidate->type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)
                break;
        }
        int32_t chosen = vk_choose_device_index(candidates, visited);
        free(candidates);
        if (chosen < 0) {
            vk_error_say(&retval, "Not found suitable queue which supports graphics.\n");
            vk_error_set_vkresult_here(&retval.error, VK_ERROR_INCOMPATIBLE_DRIVER);
            free(devices);
            return retval;
        }
        *gpu_index = static_cast<uint32_t>(chosen);
    }

    if (*gpu_index >= count) {
        vk_error_say(&retval, "Wrong GPU index %lu, max devices count %lu\n", static_cast<unsigned long>(*gpu_index),
                     static_cast<unsigned long>(count));
        vk_error_set_vkresult_here(&retval.error, VK_ERROR_INCOMPATIBLE_DRIVER);
        free(devices);
        return retval;
    }

    phy->physical_device = devices[*gpu_index];
    vkGetPhysicalDeviceProperties(phy->physical_device, &phy->properties);
    vkGetPhysicalDeviceFeatures(phy->physical_device, &phy->features);
    vkGetPhysicalDeviceMemoryProperties(phy->physical_device, &phy->memories);

    uint32_t full_count = 0;
    phy->queue_family_count = vk_max_queue_families;
    vkGetPhysicalDeviceQueueFamilyProperties(phy->physical_device, &full_count, nullptr);
    vkGetPhysicalDeviceQueueFamilyProperties(phy->physical_device, &phy->queue_family_count, phy->queue_families);
    phy->queue_families_incomplete = phy->queue_family_count < full_count;

    free(devices);
    return retval;
}

const char *vk_device_type_name(VkPhysicalDeviceType type)
{
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_OTHER: return "Neither GPU nor CPU";
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return "Integrated GPU";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return "Discrete GPU";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return "Virtual GPU";
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return "CPU";
    default: return "Unrecognized device type";
    }
}

vk_error vk_create_device(vk_physical_device *phy, vk_device *dev, VkQueueFlags qflags,
                          VkDeviceQueueCreateInfo *queue_infos, uint32_t *queue_info_count,
                          const char *const *extensions, uint32_t extension_count)
{
    vk_error retval = {};
    *dev = {};
    uint32_t capacity = *queue_info_count;
    *queue_info_count = 0;

    uint32_t max_queue_count = 1;
    for (uint32_t i = 0; i < phy->queue_family_count; ++i)
        if (phy->queue_families[i].queueCount > max_queue_count)
            max_queue_count = phy->queue_families[i].queueCount;

    float *priorities = static_cast<float *>(calloc(max_queue_count, sizeof *priorities));
    if (priorities == nullptr) {
        vk_error_set_errno_here(&retval.error, errno);
        return retval;
    }

    for (uint32_t j = 0; j < phy->queue_family_count && j < capacity; ++j) {
        if ((phy->queue_families[j].queueFlags & qflags) == 0)
            continue;
        VkDeviceQueueCreateInfo *info = &queue_infos[*queue_info_count];
        *info = {};
        info->sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        info->flags = 0;
        info->queueFamilyIndex = j;
        info->queueCount = phy->queue_families[j].queueCount;
        info->pQueuePriorities = priorities;
        ++*queue_info_count;
    }

    if (*queue_info_count == 0) {
        free(priorities);
        vk_error_set_vkresult_here(&retval.error, VK_ERROR_FEATURE_NOT_PRESENT);
        return retval;
    }

    VkDeviceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.flags = 0;
    info.queueCreateInfoCount = *queue_info_count;
    info.pQueueCreateInfos = queue_infos;
    info.enabledLayerCount = 0;
    info.enabledExtensionCount = extension_count;
    info.ppEnabledExtensionNames = extensions;
    info.pEnabledFeatures = &phy->features;

    VkResult res = vkCreateDevice(phy->physical_device, &info, nullptr, &dev->device);
    vk_error_set_vkresult_here(&retval.error, res);
    free(priorities);
    // The priorities went with the call; leave no dangling pointer behind.
    for (uint32_t i = 0; i < *queue_info_count; ++i)
        queue_infos[i].pQueuePriorities = nullptr;
    return retval;
}

vk_error vk_create_commands(vk_physical_device *phy, vk_device *dev, VkDeviceQueueCreateInfo *queue_infos,
                            uint32_t queue_info_count, uint32_t buffers_per_pool)
{
    vk_error retval = {};
    uint32_t pool_count = buffers_per_pool != 0 ? 1 : queue_info_count;

    dev->command_pools = static_cast<vk_commands *>(calloc(pool_count, sizeof *dev->command_pools));
    if (dev->command_pools == nullptr) {
        vk_error_set_errno_here(&retval.error, errno);
        return retval;
    }

    for (uint32_t k = 0; k < pool_count; ++k) {
        uint32_t family = queue_infos[k].queueFamilyIndex;
        uint32_t queue_count = queue_infos[k].queueCount;
        vk_commands *entry = &dev->command_pools[k];
        *entry = {};
        entry->qflags = phy->queue_families[family].queueFlags;
        entry->queue_family_index = family;

        VkCommandPoolCreateInfo pool_info = {};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool_info.queueFamilyIndex = family;
        VkResult res = vkCreateCommandPool(dev->device, &pool_info, nullptr, &entry->pool);
        if (!vk_error_record_result_here(&retval.error, res))
            return retval;
        ++dev->command_pool_count;

        uint32_t buffer_count = buffers_per_pool != 0 ? buffers_per_pool : queue_count;
        entry->queues = static_cast<VkQueue *>(calloc(queue_count, sizeof *entry->queues));
        entry->buffers = static_cast<VkCommandBuffer *>(calloc(buffer_count, sizeof *entry->buffers));
        if (entry->queues == nullptr || entry->buffers == nullptr) {
            vk_error_set_errno_here(&retval.error, errno);
            return retval;
        }

        for (uint32_t i = 0; i < queue_count; ++i)
            vkGetDeviceQueue(dev->device, family, i, &entry->queues[i]);
        entry->queue_count = queue_count;

        VkCommandBufferAllocateInfo buffer_info = {};
        buffer_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        buffer_info.commandPool = entry->pool;
        buffer_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        buffer_info.commandBufferCount = buffer_count;
        res = vkAllocateCommandBuffers(dev->device, &buffer_info, entry->buffers);
        if (!vk_error_record_result_here(&retval.error, res))
            return retval;
        entry->buffer_count = buffer_count;
    }
    return retval;
}

void vk_free_device(vk_device *dev)
{
    if (dev->device == VK_NULL_HANDLE) {
        *dev = {};
        return;
    }
    vkDeviceWaitIdle(dev->device);
    for (uint32_t k = 0; k < dev->command_pool_count; ++k) {
        free(dev->command_pools[k].queues);
        free(dev->command_pools[k].buffers);
        vkDestroyCommandPool(dev->device, dev->command_pools[k].pool, nullptr);
    }
    free(dev->command_pools);
    vkDestroyDevice(dev->device, nullptr);
    *dev = {};
}

int32_t vk_command_pool_for_family(const vk_device *dev, uint32_t queue_family_index)
{
    for (uint32_t k = 0; k < dev->command_pool_count; ++k)
        if (dev->command_pools[k].queue_family_index == queue_family_index)
            return static_cast<int32_t>(k);
    return -1;
}

int32_t vk_graphics_pool_entry(const vk_device *dev)
{
    for (uint32_t k = 0; k < dev->command_pool_count; ++k)
        if (dev->command_pools[k].qflags & VK_QUEUE_GRAPHICS_BIT)
            return static_cast<int32_t>(k);
    return -1;
}
