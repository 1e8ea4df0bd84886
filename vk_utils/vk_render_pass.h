// Render passes with their framebuffers: one per swapchain image for the
// image pass, and owned off-screen colour images for the buffer passes.
#pragma once

#include "vk_utils/vk_memory.h"

struct vk_graphics_buffers {
    VkExtent2D surface_size;
    VkImage swapchain_image;
    VkImageView color_view;
    vk_image depth;
    VkFramebuffer framebuffer;
};

struct vk_offscreen_buffers {
    VkExtent2D surface_size;
    vk_image color;
    vk_image depth;
    VkFramebuffer framebuffer;
};

vk_error vk_create_render_pass(VkDevice device, VkFormat color_format, VkFormat depth_format,
                               VkRenderPass *render_pass, bool keeps_contents, bool has_depth);
// The same render pass with the colour attachment's load operation given:
// VK_ATTACHMENT_LOAD_OP_DONT_CARE suits a pass that replaces every pixel.
// Render passes that differ only in load operations are compatible, so one
// framebuffer and one pipeline serve them all.
vk_error vk_create_render_pass_loading(VkDevice device, VkFormat color_format, VkFormat depth_format,
                                       VkRenderPass *render_pass, VkAttachmentLoadOp color_load, bool has_depth);
VkFormat vk_choose_depth_format(vk_physical_device *phy);
// Begins render_pass on framebuffer over the whole extent, with its colour
// attachment cleared to zero (the only clear value our passes use) when the
// render pass clears; one that does not ignores the value.
void vk_cmd_begin_cleared_render_pass(VkCommandBuffer cmd, VkRenderPass render_pass, VkFramebuffer framebuffer,
                                      VkExtent2D extent);
vk_error vk_create_graphics_buffers(vk_physical_device *phy, vk_device *dev, VkFormat color_format,
                                    vk_graphics_buffers *graphics_buffers, uint32_t count,
                                    VkRenderPass *render_pass, bool keeps_contents, bool has_depth);
vk_error vk_create_offscreen_buffers(vk_physical_device *phy, vk_device *dev, VkFormat color_format,
                                     vk_offscreen_buffers *offscreen_buffers, uint32_t count,
                                     VkRenderPass *render_pass, bool keeps_contents, bool has_depth,
                                     bool linear_filter);
void vk_free_graphics_buffers(vk_device *dev, vk_graphics_buffers *graphics_buffers, uint32_t count,
                              VkRenderPass render_pass);
void vk_free_offscreen_buffers(vk_device *dev, vk_offscreen_buffers *offscreen_buffers, uint32_t count,
                               VkRenderPass render_pass);
