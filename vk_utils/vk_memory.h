// Buffers and 2D images, each with its own device memory, plus views and
// samplers where asked for.
#pragma once

#include "vk_utils/vk_device.h"
#include "vk_utils/vk_error.h"

struct vk_buffer {
    VkFormat format;
    uint32_t size;
    VkBufferUsageFlags usage;
    VkShaderStageFlags stage;
    bool make_view;
    bool host_visible;
    uint32_t *sharing_queues;
    uint32_t sharing_queue_count;
    VkBuffer buffer;
    VkDeviceMemory buffer_mem;
    VkBufferView view;
};

struct vk_image {
    VkFormat format;
    VkExtent2D extent;
    VkImageUsageFlags usage;
    VkShaderStageFlags stage;
    bool make_view;
    bool will_be_initialized;
    bool host_visible;
    bool multisample;
    uint32_t *sharing_queues;
    uint32_t sharing_queue_count;
    VkImage image;
    VkDeviceMemory image_mem;
    VkImageView view;
    VkSampler sampler;
    bool anisotropy;
    VkSamplerAddressMode address_mode;
    bool mipmaps;
    bool linear_filter;
    // Six square layers, +x -x +y -y +z -z, seen through a cube view; one level.
    bool cube;
};

// The layers of an image: 6 for a cube, else 1.
inline uint32_t vk_image_layers(const vk_image *image)
{
    return image->cube ? 6 : 1;
}

// Levels of a full mip chain: the bit length of the larger side.
uint32_t vk_mip_level_count(uint32_t width, uint32_t height);

vk_error vk_create_buffers(vk_physical_device *phy, vk_device *dev, vk_buffer *buffers, uint32_t count);
vk_error vk_create_images(vk_physical_device *phy, vk_device *dev, vk_image *images, uint32_t count);
uint32_t vk_find_memory_type(vk_physical_device *phy, VkMemoryRequirements requirements,
                             VkMemoryPropertyFlags wanted);
void vk_free_buffers(vk_device *dev, vk_buffer *buffers, uint32_t count);
void vk_free_images(vk_device *dev, vk_image *images, uint32_t count);
