#include "vk_utils/vk_memory.h"

#include <cmath>

uint32_t vk_mip_level_count(uint32_t width, uint32_t height)
{
    uint32_t larger = width > height ? width : height;
    if (larger == 0)
        return 1;
    return static_cast<uint32_t>(log(static_cast<double>(larger)) / 0.6931471805599453) + 1;
}

uint32_t vk_find_memory_type(vk_physical_device *phy, VkMemoryRequirements requirements,
                             VkMemoryPropertyFlags wanted)
{
    const VkPhysicalDeviceMemoryProperties &mem = phy->memories;
    for (uint32_t i = 0; i < mem.memoryTypeCount; ++i) {
        if ((requirements.memoryTypeBits & (1u << i)) == 0)
            continue;
        if (mem.memoryHeaps[mem.memoryTypes[i].heapIndex].size < requirements.size)
            continue;
        if ((mem.memoryTypes[i].propertyFlags & wanted) != wanted)
            continue;
        return i;
    }
    return mem.memoryTypeCount;
}

static VkMemoryPropertyFlags wanted_memory(bool host_visible)
{
    return host_visible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                        : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
}

// Allocates dedicated memory of a chosen type. False when no type fits
// (nothing recorded) or the allocation failed (recorded in cause).
static bool allocate_memory(vk_physical_device *phy, vk_device *dev, VkMemoryRequirements requirements,
                            bool host_visible, VkDeviceMemory *memory, vk_error *retval)
{
    uint32_t type = vk_find_memory_type(phy, requirements, wanted_memory(host_visible));
    if (type >= phy->memories.memoryTypeCount)
        return false;
    VkMemoryAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = type;
    VkResult res = vkAllocateMemory(dev->device, &info, nullptr, memory);
    return vk_error_record_result_here(&retval->cause, res);
}

static bool create_buffer(vk_physical_device *phy, vk_device *dev, vk_buffer *b, vk_error *retval)
{
    b->buffer = VK_NULL_HANDLE;
    b->buffer_mem = VK_NULL_HANDLE;
    b->view = VK_NULL_HANDLE;

    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.flags = 0;
    info.size = b->size;
    info.usage = b->usage;
    if (b->sharing_queue_count >= 2) {
        info.sharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = b->sharing_queue_count;
        info.pQueueFamilyIndices = b->sharing_queues;
    } else {
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
    VkResult res = vkCreateBuffer(dev->device, &info, nullptr, &b->buffer);
    if (!vk_error_record_result_here(&retval->cause, res))
        return false;

    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(dev->device, b->buffer, &requirements);
    if (!allocate_memory(phy, dev, requirements, b->host_visible, &b->buffer_mem, retval))
        return false;
    res = vkBindBufferMemory(dev->device, b->buffer, b->buffer_mem, 0);
    if (!vk_error_record_result_here(&retval->cause, res))
        return false;

    if (b->make_view &&
        (b->usage & (VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT))) {
        VkBufferViewCreateInfo view_info = {};
        view_info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
        view_info.buffer = b->buffer;
        view_info.format = b->format;
        view_info.offset = 0;
        view_info.range = VK_WHOLE_SIZE;
        res = vkCreateBufferView(dev->device, &view_info, nullptr, &b->view);
        if (!vk_error_record_result_here(&retval->cause, res))
            return false;
    }
    return true;
}

vk_error vk_create_buffers(vk_physical_device *phy, vk_device *dev, vk_buffer *buffers, uint32_t count)
{
    vk_error retval = {};
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (create_buffer(phy, dev, &buffers[i], &retval))
            ++made;
    if (made < count)
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
    return retval;
}

static VkSampleCountFlagBits choose_samples(vk_physical_device *phy, const vk_image *img, vk_error *retval)
{
    VkImageFormatProperties props;
    VkResult res = vkGetPhysicalDeviceImageFormatProperties(phy->physical_device, img->format, VK_IMAGE_TYPE_2D,
                                                            VK_IMAGE_TILING_OPTIMAL, img->usage, 0, &props);
    vk_error_set_vkresult_here(&retval->cause, res);
    if (res != VK_SUCCESS)
        return VK_SAMPLE_COUNT_1_BIT;
    const VkSampleCountFlagBits counts[] = {VK_SAMPLE_COUNT_16_BIT, VK_SAMPLE_COUNT_8_BIT, VK_SAMPLE_COUNT_4_BIT,
                                            VK_SAMPLE_COUNT_2_BIT, VK_SAMPLE_COUNT_1_BIT};
    for (VkSampleCountFlagBits c : counts)
        if (props.sampleCounts & c)
            return c;
    return VK_SAMPLE_COUNT_1_BIT;
}

static bool create_image(vk_physical_device *phy, vk_device *dev, vk_image *img, vk_error *retval)
{
    img->image = VK_NULL_HANDLE;
    img->image_mem = VK_NULL_HANDLE;
    img->view = VK_NULL_HANDLE;
    img->sampler = VK_NULL_HANDLE;

    VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    if (img->will_be_initialized || img->host_visible) {
        img->usage &= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        tiling = VK_IMAGE_TILING_LINEAR;
        layout = VK_IMAGE_LAYOUT_PREINITIALIZED;
    } else if (img->multisample) {
        samples = choose_samples(phy, img, retval);
    }

    uint32_t mip_levels = img->mipmaps ? vk_mip_level_count(img->extent.width, img->extent.height) : 1;

    VkImageCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.flags = 0;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = img->format;
    info.extent = {img->extent.width, img->extent.height, 1};
    info.mipLevels = mip_levels;
    info.arrayLayers = 1;
    info.samples = samples;
    info.tiling = tiling;
    info.usage = img->usage;
    if (img->sharing_queue_count >= 2) {
        info.sharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = img->sharing_queue_count;
        info.pQueueFamilyIndices = img->sharing_queues;
    } else {
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
    info.initialLayout = layout;
    VkResult res = vkCreateImage(dev->device, &info, nullptr, &img->image);
    if (!vk_error_record_result_here(&retval->cause, res))
        return false;

    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(dev->device, img->image, &requirements);
    if (!allocate_memory(phy, dev, requirements, img->host_visible, &img->image_mem, retval))
        return false;
    res = vkBindImageMemory(dev->device, img->image, img->image_mem, 0);
    if (!vk_error_record_result_here(&retval->cause, res))
        return false;

    if (img->make_view) {
        VkImageViewCreateInfo view_info = {};
        view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view_info.image = img->image;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = img->format;
        view_info.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B,
                                VK_COMPONENT_SWIZZLE_A};
        view_info.subresourceRange.aspectMask = (img->usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)
                                                    ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                                    : VK_IMAGE_ASPECT_COLOR_BIT;
        view_info.subresourceRange.baseMipLevel = 0;
        view_info.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
        view_info.subresourceRange.baseArrayLayer = 0;
        view_info.subresourceRange.layerCount = VK_REMAINING_ARRAY_LAYERS;
        res = vkCreateImageView(dev->device, &view_info, nullptr, &img->view);
        if (!vk_error_record_result_here(&retval->cause, res))
            return false;
    }

    if (img->usage & VK_IMAGE_USAGE_SAMPLED_BIT) {
        VkSamplerCreateInfo sampler_info = {};
        sampler_info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        sampler_info.magFilter = img->linear_filter ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        sampler_info.minFilter = sampler_info.magFilter;
        sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        sampler_info.addressModeU = img->address_mode;
        sampler_info.addressModeV = img->address_mode;
        sampler_info.addressModeW = img->address_mode;
        sampler_info.mipLodBias = 0.0f;
        sampler_info.anisotropyEnable = img->anisotropy && phy->features.samplerAnisotropy;
        sampler_info.maxAnisotropy = phy->properties.limits.maxSamplerAnisotropy;
        sampler_info.compareEnable = VK_FALSE;
        sampler_info.compareOp = img->mipmaps ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_NEVER;
        sampler_info.minLod = 0.0f;
        sampler_info.maxLod = img->mipmaps ? static_cast<float>(mip_levels) : 1.0f;
        sampler_info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        sampler_info.unnormalizedCoordinates = VK_FALSE;
        res = vkCreateSampler(dev->device, &sampler_info, nullptr, &img->sampler);
        if (!vk_error_record_result_here(&retval->cause, res))
            return false;
    }
    return true;
}

vk_error vk_create_images(vk_physical_device *phy, vk_device *dev, vk_image *images, uint32_t count)
{
    vk_error retval = {};
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (create_image(phy, dev, &images[i], &retval))
            ++made;
    if (made < count)
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
    return retval;
}

void vk_free_buffers(vk_device *dev, vk_buffer *buffers, uint32_t count)
{
    vkDeviceWaitIdle(dev->device);
    for (uint32_t i = 0; i < count; ++i) {
        vkDestroyBufferView(dev->device, buffers[i].view, nullptr);
        vkDestroyBuffer(dev->device, buffers[i].buffer, nullptr);
        vkFreeMemory(dev->device, buffers[i].buffer_mem, nullptr);
    }
}

void vk_free_images(vk_device *dev, vk_image *images, uint32_t count)
{
    vkDeviceWaitIdle(dev->device);
    for (uint32_t i = 0; i < count; ++i) {
        if (images[i].view != VK_NULL_HANDLE)
            vkDestroyImageView(dev->device, images[i].view, nullptr);
        vkDestroyImage(dev->device, images[i].image, nullptr);
        vkFreeMemory(dev->device, images[i].image_mem, nullptr);
        if (images[i].sampler != VK_NULL_HANDLE)
            vkDestroySampler(dev->device, images[i].sampler, nullptr);
    }
}
