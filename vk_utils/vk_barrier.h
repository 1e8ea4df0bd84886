// One image memory barrier in its own vkCmdPipelineBarrier call: the form
// every layout change of the program takes.
#pragma once

#include <vulkan/vulkan.h>

struct vk_image_barrier {
    VkImage image;
    VkImageLayout old_layout, new_layout;
    VkAccessFlags src_access, dst_access;
    VkPipelineStageFlags src_stage, dst_stage;
    VkImageSubresourceRange range;
};

// Colour aspect, mip level 0, one level, array layer 0, one layer.
constexpr VkImageSubresourceRange vk_first_color_level = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

void vk_cmd_image_barrier(VkCommandBuffer cmd, const vk_image_barrier &barrier);
