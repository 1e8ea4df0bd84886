#include "launcher/scene.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/frame_uniforms.h"
#include "launcher/key_state.h"
#include "launcher/launcher_context.h"
#include "launcher/platform/headless.h"
#include "launcher/render_setup.h"
#include "launcher/scene_shaders.h"
#include "launcher/texture_file.h"
#include "vk_utils/vk_transfer.h"

vk_render_essentials essentials;

vk_buffer scene_buffers[2];
vk_image scene_textures[scene_texture_count];
vk_shader scene_shaders[scene_shader_count];

vk_graphics_buffers *graphics_buffers;
uint32_t graphics_buffer_count;
VkRenderPass main_render_pass;
vk_offscreen_buffers *offscreen_buffers;
VkRenderPass offscreen_render_passes[buffer_pass_count];
VkRenderPass overwrite_render_passes[buffer_pass_count];
VkRenderPass main_overwrite_render_pass;
bool buffer_pass_overwrites[buffer_pass_count];
bool main_pass_overwrites;

vk_layout buffer_layouts[buffer_pass_count];
vk_layout main_layout;
vk_pipeline buffer_pipelines[buffer_pass_count];
vk_pipeline main_pipeline;
VkDescriptorSet buffer_descriptor_sets[buffer_pass_count];
VkDescriptorSet main_descriptor_set;

bool scene_created;
bool surface_not_unorm;
bool scene_pass_active[buffer_pass_count];
shader_cache scene_shader_cache;

namespace {

// The full-screen triangle: its edges lie just outside the clip square and
// its long edge passes through the corner (1, -1).
constexpr float triangle_vertices[9] = {3.001f, 1.001f, 0.0f, -1.001f, -3.001f, 0.0f, -1.001f, 1.001f, 0.0f};
constexpr uint16_t triangle_indices[3] = {0, 1, 2};
static_assert(sizeof triangle_vertices == 36 && sizeof triangle_indices == 6);

constexpr int path_size = 255;
vk_resources buffer_resources[buffer_pass_count];
vk_resources main_resources;
VkPushConstantRange push_constant_range = {VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(frame_uniforms)};

// What every pass offers its shaders, from the same description as the
// layouts: the bindings of the nine textures in groups of 4, 4 and 1, the
// push-constant range, and the vertex attribute at location 0.
VkDescriptorSetLayoutBinding offered_bindings[scene_texture_count];
vk_shader_interface offered_interface;

const vk_shader_interface *fill_offered_interface()
{
    vk_resources textures = {};
    textures.images = scene_textures;
    textures.image_count = scene_texture_count;
    offered_interface = {};
    offered_interface.bindings = offered_bindings;
    offered_interface.binding_count = vk_layout_bindings(&textures, true, texture_group_sizes, 3, offered_bindings);
    offered_interface.push_constant_size = push_constant_range.offset + push_constant_range.size;
    offered_interface.vertex_input_locations = 1u << 0;
    return &offered_interface;
}

vk_error create_geometry()
{
    vk_error retval = {};
    scene_buffers[0] = {};
    scene_buffers[0].size = sizeof triangle_vertices;
    scene_buffers[0].usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    scene_buffers[1] = {};
    scene_buffers[1].size = sizeof triangle_indices;
    scene_buffers[1].usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;

    retval = vk_create_buffers(launcher.phy, launcher.dev, scene_buffers, 2);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "Failed to create vertex, index and transformation buffers\n");
        return retval;
    }
    retval = vk_render_init_buffer(launcher.phy, launcher.dev, &essentials, &scene_buffers[0], triangle_vertices,
                                   "vertex");
    if (!vk_error_is_success(&retval))
        return retval;
    return vk_render_init_buffer(launcher.phy, launcher.dev, &essentials, &scene_buffers[1], triangle_indices,
                                 "index");
}

// Decodes one texture file into its slot; false when the file cannot be
// used. A file that exists but is refused gets a line with the reason.
bool load_file_texture(vk_image *slot, const char *path)
{
    texture_pixels texture = {};
    texture_refusal refusal = load_texture_file(path, launcher.phy->properties.limits.maxImageDimension2D, &texture);
    if (refusal.problem != nullptr) {
        printf("Error in loading image %s\n", path);
        if (!refusal.missing)
            printf("%s %s\n", path, refusal.problem);
        return false;
    }
    vk_error res = create_texture(slot, texture.pixels, texture.width, texture.height, path, true, true);
    free_texture_pixels(&texture);
    if (!vk_error_is_success(&res))
        printf("Error in loading image %s\n", path);
    return vk_error_is_success(&res);
}

vk_error create_textures()
{
    vk_error retval = {};
    for (uint32_t i = 1; i <= file_texture_count; ++i) {
        char path[path_size];
        snprintf(path, sizeof path, "textures/%u.png", i);
        if (!load_file_texture(&scene_textures[i - 1], path)) {
            // A texture that failed part way is released before its slot is refilled.
            vk_free_images(launcher.dev, &scene_textures[i - 1], 1);
            scene_textures[i - 1] = {};
            // Without even the empty texture the slot has nothing to sample.
            retval = create_empty_texture(&scene_textures[i - 1], 1, 1);
            if (!vk_error_is_success(&retval))
                return retval;
        }
    }
    for (uint32_t i = file_texture_count; i < keyboard_texture_index; ++i) {
        retval = create_empty_texture(&scene_textures[i], 1, 1);
        if (!vk_error_is_success(&retval))
            return retval;
    }
    retval = create_empty_texture(&scene_textures[keyboard_texture_index], 256, 3);
    // A new texture starts at zero; the host's key state, which lives on
    // across set-ups (a set-up that failed released the old texture), goes
    // up with the next frame unless it is all zero too.
    if (vk_error_is_success(&retval) && keyboard_has_state(&launcher.window->keys))
        launcher.window->keys.dirty = true;
    return retval;
}

// A twin of a pass's render pass that leaves the old contents undefined
// instead of clearing them.
vk_error create_overwrite_render_pass(VkFormat format, VkRenderPass *twin)
{
    return vk_create_render_pass_loading(launcher.dev->device, format, VK_FORMAT_UNDEFINED, twin,
                                         VK_ATTACHMENT_LOAD_OP_DONT_CARE, false);
}

// overwrites: decided once per pipeline. When nothing in it can leave a
// pixel unwritten, the full-screen triangle replaces the whole target and the
// pass's frames begin the overwriting twin of its render pass: clearing an
// RGBA32F target is most of a cheap pass's cost on a CPU renderer. A pass
// that may discard keeps the clear, so that what it discards reads zero.
vk_error create_pass_objects(vk_resources *resources, vk_shader *shaders, VkRenderPass render_pass,
                             vk_layout *layout, vk_pipeline *pipeline, VkDescriptorSet *set, bool *overwrites,
                             const char *prefix)
{
    *overwrites = false;
    *resources = {};
    resources->images = scene_textures;
    resources->image_count = scene_texture_count;
    resources->buffers = scene_buffers;
    resources->buffer_count = 2;
    resources->shaders = shaders;
    resources->shader_count = 2;
    resources->push_constants = &push_constant_range;
    resources->push_constant_count = 1;
    resources->render_pass = render_pass;

    *layout = {};
    layout->resources = resources;
    vk_error retval = vk_create_layouts(launcher.dev, layout, 1, true, texture_group_sizes, 3);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "%sCould not create descriptor set or pipeline layouts\n", prefix);
        return retval;
    }

    VkVertexInputBindingDescription binding = {0, 12, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attribute = {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
    *pipeline = {};
    pipeline->layout = layout;
    pipeline->vertex_input_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    pipeline->vertex_input_state.vertexBindingDescriptionCount = 1;
    pipeline->vertex_input_state.pVertexBindingDescriptions = &binding;
    pipeline->vertex_input_state.vertexAttributeDescriptionCount = 1;
    pipeline->vertex_input_state.pVertexAttributeDescriptions = &attribute;
    pipeline->input_assembly_state.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    pipeline->input_assembly_state.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    pipeline->input_assembly_state.primitiveRestartEnable = VK_FALSE;
    pipeline->tessellation_state.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
    pipeline->set_count = 1;
    retval = vk_create_graphics_pipelines(launcher.dev, pipeline, 1, pass_blend);
    // The descriptions lived on this stack frame only for the creation call.
    pipeline->vertex_input_state.pVertexBindingDescriptions = nullptr;
    pipeline->vertex_input_state.pVertexAttributeDescriptions = nullptr;
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "%sCould not create graphics pipeline\n", prefix);
        return retval;
    }

    VkDescriptorSetAllocateInfo set_info = {};
    set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    set_info.descriptorPool = pipeline->set_pool;
    set_info.descriptorSetCount = 1;
    set_info.pSetLayouts = &layout->set_layout;
    VkResult res = vkAllocateDescriptorSets(launcher.dev->device, &set_info, set);
    vk_error_set_vkresult_here(&retval.error, res);
    if (res != VK_SUCCESS)
        vk_error_printf(stdout, &retval, "%sCould not allocate descriptor set from pool\n", prefix);
    *overwrites = !vk_can_leave_pixels_unwritten(shaders, 2, pass_blend);
    return retval;
}

// The layouts, pipelines and descriptor sets of the passes that have shaders,
// with each pipeline's choice between clearing and overwriting.
vk_error create_pass_pipelines(vk_shader *shaders, const bool *active, vk_resources *buffer_res, vk_layout *buf_layouts,
                               vk_pipeline *buf_pipelines, VkDescriptorSet *buf_sets, bool *buf_overwrites,
                               vk_resources *main_res, vk_layout *layout, vk_pipeline *pipeline, VkDescriptorSet *set,
                               bool *main_overwrites)
{
    vk_error retval = {};
    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        buf_overwrites[n] = false;
        if (!active[n])
            continue;
        retval = create_pass_objects(&buffer_res[n], &shaders[2 + 2 * n], offscreen_render_passes[n], &buf_layouts[n],
                                     &buf_pipelines[n], &buf_sets[n], &buf_overwrites[n], "BUF: ");
        if (!vk_error_is_success(&retval))
            return retval;
    }
    return create_pass_objects(main_res, &shaders[0], main_render_pass, layout, pipeline, set, main_overwrites, "");
}

}  // namespace

vk_error create_texture(vk_image *image, const uint8_t *pixels, uint32_t width, uint32_t height, const char *name,
                        bool mipmaps, bool linear_filter)
{
    *image = {};
    image->format = VK_FORMAT_R8G8B8A8_UNORM;
    image->extent = {width, height};
    image->usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    image->stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    image->make_view = true;
    image->anisotropy = true;
    image->mipmaps = mipmaps;
    image->linear_filter = mipmaps || linear_filter;
    image->address_mode = VK_SAMPLER_ADDRESS_MODE_REPEAT;

    vk_error retval = vk_create_images(launcher.phy, launcher.dev, image, 1);
    if (!vk_error_is_success(&retval)) {
        vk_error_set_subject(&retval, name);
        vk_error_printf(stdout, &retval, "Failed to create texture images\n");
        return retval;
    }
    return vk_render_init_texture(launcher.phy, launcher.dev, &essentials, image,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, pixels, name);
}

vk_error create_empty_texture(vk_image *image, uint32_t width, uint32_t height)
{
    uint8_t *pixels = static_cast<uint8_t *>(calloc(static_cast<size_t>(width) * height, 4));
    if (pixels == nullptr) {
        printf("Error in allocating memory\n");
        vk_error retval = {};
        vk_error_set_errno_here(&retval.error, errno != 0 ? errno : ENOMEM);
        return retval;
    }
    vk_error retval = create_texture(image, pixels, width, height, "empty", false, false);
    free(pixels);
    return retval;
}

VkExtent2D image_pass_extent()
{
    if (launcher.headless != nullptr)
        return launcher.headless->extent;
    return launcher.swapchain->surface_caps.currentExtent;
}

VkFormat image_pass_format()
{
    if (launcher.headless != nullptr)
        return headless_format;
    return launcher.swapchain->surface_format.format;
}

vk_error create_scene(bool reload_shaders)
{
    vk_error retval = {};
    vk_device *dev = launcher.dev;

    if (!scene_created) {
        retval = create_geometry();
        if (!vk_error_is_success(&retval))
            return retval;
        retval = create_textures();
        if (!vk_error_is_success(&retval))
            return retval;
    }

    if (!scene_created || reload_shaders) {
        scene_shader_set set = {};
        retval = load_scene_shaders(dev, &scene_shader_cache, &set, true, fill_offered_interface());
        // Whatever was made belongs to the scene now, for free_scene.
        for (uint32_t i = 0; i < scene_shader_count; ++i)
            scene_shaders[i] = set.shaders[i];
        for (uint32_t n = 0; n < buffer_pass_count; ++n)
            scene_pass_active[n] = set.pass_active[n];
        if (!vk_error_is_success(&retval)) {
            vk_error_printf(stdout, &retval, "Could not load the shaders\n");
            return retval;
        }
    }

    VkExtent2D extent = image_pass_extent();
    graphics_buffer_count = essentials.image_count;
    graphics_buffers = static_cast<vk_graphics_buffers *>(calloc(graphics_buffer_count, sizeof *graphics_buffers));
    offscreen_buffers = static_cast<vk_offscreen_buffers *>(calloc(offscreen_buffer_count, sizeof *offscreen_buffers));
    if (graphics_buffers == nullptr || offscreen_buffers == nullptr) {
        vk_error_set_errno_here(&retval.error, errno);
        vk_error_printf(stdout, &retval, "Could not create graphics buffers\n");
        return retval;
    }
    for (uint32_t i = 0; i < graphics_buffer_count; ++i) {
        graphics_buffers[i].surface_size = extent;
        graphics_buffers[i].swapchain_image = essentials.images[i];
    }
    for (uint32_t i = 0; i < offscreen_buffer_count; ++i)
        offscreen_buffers[i].surface_size = extent;

    if (image_pass_format() != VK_FORMAT_B8G8R8A8_UNORM)
        surface_not_unorm = true;

    retval = vk_create_graphics_buffers(launcher.phy, dev, image_pass_format(),
                                        graphics_buffers, graphics_buffer_count, &main_render_pass, false, false);
    if (vk_error_is_success(&retval))
        retval = create_overwrite_render_pass(image_pass_format(), &main_overwrite_render_pass);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "Could not create graphics buffers\n");
        return retval;
    }

    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        retval = vk_create_offscreen_buffers(launcher.phy, dev, offscreen_format, &offscreen_buffers[2 * n], 2,
                                             &offscreen_render_passes[n], false, false, true);
        if (vk_error_is_success(&retval))
            retval = create_overwrite_render_pass(offscreen_format, &overwrite_render_passes[n]);
        if (!vk_error_is_success(&retval)) {
            vk_error_printf(stdout, &retval, "Could not create off-screen buffers\n");
            return retval;
        }
    }

    retval = create_pass_pipelines(scene_shaders, scene_pass_active, buffer_resources, buffer_layouts,
                                   buffer_pipelines, buffer_descriptor_sets, buffer_pass_overwrites, &main_resources,
                                   &main_layout, &main_pipeline, &main_descriptor_set, &main_pass_overwrites);
    if (!vk_error_is_success(&retval))
        return retval;

    scene_created = true;
    return retval;
}

VkRenderPass buffer_frame_render_pass(uint32_t pass)
{
    return buffer_pass_overwrites[pass] ? overwrite_render_passes[pass] : offscreen_render_passes[pass];
}

VkRenderPass main_frame_render_pass()
{
    return main_pass_overwrites ? main_overwrite_render_pass : main_render_pass;
}

void release_main_pipeline()
{
    vk_free_pipelines(launcher.dev, &main_pipeline, 1);
    main_pipeline = {};
    main_descriptor_set = VK_NULL_HANDLE;
    main_pass_overwrites = false;
}

void release_main_layout()
{
    vk_free_layouts(launcher.dev, &main_layout, 1);
    main_layout = {};
}

void release_buffer_pipelines()
{
    vk_free_pipelines(launcher.dev, buffer_pipelines, buffer_pass_count);
    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        buffer_pipelines[n] = {};
        buffer_descriptor_sets[n] = VK_NULL_HANDLE;
        buffer_pass_overwrites[n] = false;
    }
}

void release_buffer_layouts()
{
    vk_free_layouts(launcher.dev, buffer_layouts, buffer_pass_count);
    for (vk_layout &layout : buffer_layouts)
        layout = {};
}

void release_graphics_buffers()
{
    vk_device *dev = launcher.dev;
    if (graphics_buffers != nullptr)
        vk_free_graphics_buffers(dev, graphics_buffers, graphics_buffer_count, main_render_pass);
    else
        vkDestroyRenderPass(dev->device, main_render_pass, nullptr);
    main_render_pass = VK_NULL_HANDLE;
    vkDestroyRenderPass(dev->device, main_overwrite_render_pass, nullptr);
    main_overwrite_render_pass = VK_NULL_HANDLE;
    free(graphics_buffers);
    graphics_buffers = nullptr;
    graphics_buffer_count = 0;
}

void release_offscreen_buffers()
{
    vk_device *dev = launcher.dev;
    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        if (offscreen_buffers != nullptr)
            vk_free_offscreen_buffers(dev, &offscreen_buffers[2 * n], 2, offscreen_render_passes[n]);
        else
            vkDestroyRenderPass(dev->device, offscreen_render_passes[n], nullptr);
        offscreen_render_passes[n] = VK_NULL_HANDLE;
        vkDestroyRenderPass(dev->device, overwrite_render_passes[n], nullptr);
        overwrite_render_passes[n] = VK_NULL_HANDLE;
    }
    free(offscreen_buffers);
    offscreen_buffers = nullptr;
}

void release_shaders()
{
    vk_free_shaders(launcher.dev, scene_shaders, scene_shader_count);
    for (vk_shader &shader : scene_shaders)
        shader.shader_module = VK_NULL_HANDLE;
}

void free_scene()
{
    vk_device *dev = launcher.dev;
    if (dev == nullptr || dev->device == VK_NULL_HANDLE)
        return;
    vkDeviceWaitIdle(dev->device);
    release_main_pipeline();
    release_main_layout();
    release_buffer_pipelines();
    release_buffer_layouts();
    vk_free_images(dev, scene_textures, scene_texture_count);
    for (vk_image &texture : scene_textures)
        texture = {};
    vk_free_buffers(dev, scene_buffers, 2);
    for (vk_buffer &buffer : scene_buffers)
        buffer = {};
    release_shaders();
    release_offscreen_buffers();
    release_graphics_buffers();
    scene_created = false;
}

bool reload_scene_shaders()
{
    vk_device *dev = launcher.dev;
    scene_shader_set set = {};
    vk_error retval = load_scene_shaders(dev, &scene_shader_cache, &set, false, fill_offered_interface());
    if (!vk_error_is_success(&retval)) {
        free_scene_shader_set(dev, &set);
        return false;
    }

    // The new pipelines are made beside the old ones, which go only once
    // their successors exist. Layouts keep pointing at their description,
    // hence static storage.
    static vk_resources next_buffer_resources[buffer_pass_count];
    static vk_resources next_main_resources;
    vk_layout next_buffer_layouts[buffer_pass_count] = {};
    vk_pipeline next_buffer_pipelines[buffer_pass_count] = {};
    VkDescriptorSet next_buffer_sets[buffer_pass_count] = {};
    bool next_buffer_overwrites[buffer_pass_count] = {};
    vk_layout next_main_layout = {};
    vk_pipeline next_main_pipeline = {};
    VkDescriptorSet next_main_set = VK_NULL_HANDLE;
    bool next_main_overwrites = false;
    retval = create_pass_pipelines(set.shaders, set.pass_active, next_buffer_resources, next_buffer_layouts,
                                   next_buffer_pipelines, next_buffer_sets, next_buffer_overwrites,
                                   &next_main_resources, &next_main_layout, &next_main_pipeline, &next_main_set,
                                   &next_main_overwrites);
    if (!vk_error_is_success(&retval)) {
        vk_free_pipelines(dev, next_buffer_pipelines, buffer_pass_count);
        vk_free_pipelines(dev, &next_main_pipeline, 1);
        vk_free_layouts(dev, next_buffer_layouts, buffer_pass_count);
        vk_free_layouts(dev, &next_main_layout, 1);
        free_scene_shader_set(dev, &set);
        return false;
    }

    // A pass that the reload leaves without shaders reads zero from now on,
    // as it would after a fresh start.
    uint32_t stopped = 0;
    for (uint32_t n = 0; n < buffer_pass_count; ++n)
        if (scene_pass_active[n] && !set.pass_active[n])
            stopped |= 1u << n;

    vkDeviceWaitIdle(dev->device);
    release_main_pipeline();
    release_main_layout();
    release_buffer_pipelines();
    release_buffer_layouts();
    release_shaders();
    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        buffer_layouts[n] = next_buffer_layouts[n];
        buffer_pipelines[n] = next_buffer_pipelines[n];
        buffer_pipelines[n].layout = &buffer_layouts[n];  // not the local it was made with
        buffer_descriptor_sets[n] = next_buffer_sets[n];
        buffer_pass_overwrites[n] = next_buffer_overwrites[n];
        scene_pass_active[n] = set.pass_active[n];
    }
    main_layout = next_main_layout;
    main_pipeline = next_main_pipeline;
    main_pipeline.layout = &main_layout;
    main_descriptor_set = next_main_set;
    main_pass_overwrites = next_main_overwrites;
    for (uint32_t i = 0; i < scene_shader_count; ++i)
        scene_shaders[i] = set.shaders[i];
    // The new shaders are in place either way; a failed clear has printed why.
    if (stopped != 0)
        clear_buffer_pass_images(stopped);
    return true;
}

bool reload_file_texture(uint32_t slot)
{
    vk_device *dev = launcher.dev;
    char path[path_size];
    snprintf(path, sizeof path, "textures/%u.png", slot + 1);
    // The upload shares the essentials' command buffer with the frames.
    vkDeviceWaitIdle(dev->device);
    vk_image next = {};
    if (!load_file_texture(&next, path)) {
        vk_free_images(dev, &next, 1);
        return false;
    }
    vk_free_images(dev, &scene_textures[slot], 1);
    scene_textures[slot] = next;
    return true;
}
