#include "vk_utils/vk_render_pass.h"

vk_error vk_create_render_pass(VkDevice device, VkFormat color_format, VkFormat depth_format,
                               VkRenderPass *render_pass, bool keeps_contents, bool has_depth)
{
    return vk_create_render_pass_loading(device, color_format, depth_format, render_pass,
                                         keeps_contents ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR,
                                         has_depth);
}

vk_error vk_create_render_pass_loading(VkDevice device, VkFormat color_format, VkFormat depth_format,
                                       VkRenderPass *render_pass, VkAttachmentLoadOp color_load, bool has_depth)
{
    vk_error retval = {};

    VkAttachmentDescription attachments[2] = {};
    attachments[0].format = color_format;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = color_load;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;

    attachments[1].format = depth_format;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;

    VkAttachmentReference color_ref = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth_ref = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};

    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color_ref;
    subpass.pDepthStencilAttachment = has_depth ? &depth_ref : nullptr;

    VkRenderPassCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = has_depth ? 2 : 1;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;

    VkResult res = vkCreateRenderPass(device, &info, nullptr, render_pass);
    vk_error_set_vkresult_here(&retval.error, res);
    return retval;
}

VkFormat vk_choose_depth_format(vk_physical_device *phy)
{
    const VkFormat candidates[] = {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT,
                                   VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM};
    for (VkFormat format : candidates) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(phy->physical_device, format, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
            return format;
    }
    return VK_FORMAT_UNDEFINED;
}

// The size limit of the colour format; false (with cause recorded) when the query fails.
static bool query_color_limit(vk_physical_device *phy, VkFormat color_format, VkExtent3D *limit, vk_error *retval)
{
    VkImageFormatProperties props;
    VkResult res = vkGetPhysicalDeviceImageFormatProperties(
        phy->physical_device, color_format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, &props);
    vk_error_set_vkresult_here(&retval->cause, res);
    *limit = props.maxExtent;
    return res == VK_SUCCESS;
}

static void clamp_size(VkExtent2D *size, VkExtent3D limit)
{
    if (size->width > limit.width)
        size->width = limit.width;
    if (size->height > limit.height)
        size->height = limit.height;
}

static bool create_depth(vk_physical_device *phy, vk_device *dev, VkFormat depth_format, VkExtent2D size,
                         vk_image *depth, vk_error *retval)
{
    *depth = {};
    depth->format = depth_format;
    depth->extent = size;
    depth->usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    depth->make_view = true;
    depth->anisotropy = true;
    depth->address_mode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    vk_error res = vk_create_images(phy, dev, depth, 1);
    vk_error_merge(&retval->cause, &res.error);
    vk_error_take_lines(retval, &res);
    return vk_error_is_success(&res);
}

static bool create_framebuffer(vk_device *dev, VkRenderPass render_pass, VkImageView color_view,
                               VkImageView depth_view, bool has_depth, VkExtent2D size, VkFramebuffer *framebuffer,
                               vk_error *retval)
{
    VkImageView views[2] = {color_view, depth_view};
    VkFramebufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = render_pass;
    info.attachmentCount = has_depth ? 2 : 1;
    info.pAttachments = views;
    info.width = size.width;
    info.height = size.height;
    info.layers = 1;
    VkResult res = vkCreateFramebuffer(dev->device, &info, nullptr, framebuffer);
    return vk_error_record_result_here(&retval->cause, res);
}

static void clear_handles(vk_graphics_buffers *record)
{
    record->color_view = VK_NULL_HANDLE;
    record->depth = {};
    record->framebuffer = VK_NULL_HANDLE;
}

static void clear_handles(vk_offscreen_buffers *record)
{
    record->color = {};
    record->depth = {};
    record->framebuffer = VK_NULL_HANDLE;
}

// What both kinds of target do first: lower every record's size to what the
// colour format allows, clear its handles, and make the render pass. False
// when the operation must end with retval as it stands.
template <typename target>
static bool begin_targets(vk_physical_device *phy, vk_device *dev, VkFormat color_format, target *records,
                          uint32_t count, VkRenderPass *render_pass, bool keeps_contents, bool has_depth,
                          VkFormat *depth_format, vk_error *retval)
{
    VkExtent3D limit;
    if (!query_color_limit(phy, color_format, &limit, retval)) {
        vk_error_set_vkresult_here(&retval->error, VK_INCOMPLETE);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        clear_handles(&records[i]);
        clamp_size(&records[i].surface_size, limit);
    }
    *depth_format = vk_choose_depth_format(phy);
    *retval = vk_create_render_pass(dev->device, color_format, *depth_format, render_pass, keeps_contents, has_depth);
    return vk_error_is_success(retval);
}

vk_error vk_create_graphics_buffers(vk_physical_device *phy, vk_device *dev, VkFormat color_format,
                                    vk_graphics_buffers *graphics_buffers, uint32_t count,
                                    VkRenderPass *render_pass, bool keeps_contents, bool has_depth)
{
    vk_error retval = {};
    VkFormat depth_format;
    if (!begin_targets(phy, dev, color_format, graphics_buffers, count, render_pass, keeps_contents, has_depth,
                       &depth_format, &retval))
        return retval;

    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        vk_graphics_buffers *gb = &graphics_buffers[i];
        VkImageViewCreateInfo view_info = {};
        view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view_info.image = gb->swapchain_image;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = color_format;
        view_info.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B,
                                VK_COMPONENT_SWIZZLE_A};
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                      VK_REMAINING_ARRAY_LAYERS};
        VkResult res = vkCreateImageView(dev->device, &view_info, nullptr, &gb->color_view);
        if (!vk_error_record_result_here(&retval.cause, res))
            continue;
        if (has_depth && !create_depth(phy, dev, depth_format, gb->surface_size, &gb->depth, &retval))
            continue;
        if (create_framebuffer(dev, *render_pass, gb->color_view, gb->depth.view, has_depth, gb->surface_size,
                               &gb->framebuffer, &retval))
            ++made;
    }
    if (made < count)
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
    return retval;
}

vk_error vk_create_offscreen_buffers(vk_physical_device *phy, vk_device *dev, VkFormat color_format,
                                     vk_offscreen_buffers *offscreen_buffers, uint32_t count,
                                     VkRenderPass *render_pass, bool keeps_contents, bool has_depth,
                                     bool linear_filter)
{
    vk_error retval = {};
    VkFormat depth_format;
    if (!begin_targets(phy, dev, color_format, offscreen_buffers, count, render_pass, keeps_contents, has_depth,
                       &depth_format, &retval))
        return retval;

    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        vk_offscreen_buffers *ob = &offscreen_buffers[i];
        ob->color.format = color_format;
        ob->color.extent = ob->surface_size;
        ob->color.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        ob->color.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        ob->color.make_view = true;
        ob->color.anisotropy = true;
        ob->color.address_mode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        ob->color.linear_filter = linear_filter;
        vk_error color = vk_create_images(phy, dev, &ob->color, 1);
        vk_error_merge(&retval.cause, &color.error);
        vk_error_take_lines(&retval, &color);
        if (!vk_error_is_success(&color))
            continue;
        if (has_depth && !create_depth(phy, dev, depth_format, ob->surface_size, &ob->depth, &retval))
            continue;
        if (create_framebuffer(dev, *render_pass, ob->color.view, ob->depth.view, has_depth, ob->surface_size,
                               &ob->framebuffer, &retval))
            ++made;
    }
    if (made < count)
        vk_error_set_vkresult_here(&retval.error, VK_INCOMPLETE);
    return retval;
}

void vk_free_graphics_buffers(vk_device *dev, vk_graphics_buffers *graphics_buffers, uint32_t count,
                              VkRenderPass render_pass)
{
    vkDeviceWaitIdle(dev->device);
    for (uint32_t i = 0; i < count; ++i) {
        vk_free_images(dev, &graphics_buffers[i].depth, 1);
        vkDestroyImageView(dev->device, graphics_buffers[i].color_view, nullptr);
        vkDestroyFramebuffer(dev->device, graphics_buffers[i].framebuffer, nullptr);
    }
    vkDestroyRenderPass(dev->device, render_pass, nullptr);
}

void vk_free_offscreen_buffers(vk_device *dev, vk_offscreen_buffers *offscreen_buffers, uint32_t count,
                               VkRenderPass render_pass)
{
    vkDeviceWaitIdle(dev->device);
    for (uint32_t i = 0; i < count; ++i) {
        vk_free_images(dev, &offscreen_buffers[i].color, 1);
        vk_free_images(dev, &offscreen_buffers[i].depth, 1);
        vkDestroyFramebuffer(dev->device, offscreen_buffers[i].framebuffer, nullptr);
    }
    vkDestroyRenderPass(dev->device, render_pass, nullptr);
}

void vk_cmd_begin_cleared_render_pass(VkCommandBuffer cmd, VkRenderPass render_pass, VkFramebuffer framebuffer,
                                      VkExtent2D extent)
{
    VkClearValue zero = {};
    VkRenderPassBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = render_pass;
    begin.framebuffer = framebuffer;
    begin.renderArea = {{0, 0}, extent};
    begin.clearValueCount = 1;
    begin.pClearValues = &zero;
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
}
