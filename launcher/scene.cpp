#include "launcher/scene.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/gpu_wait.h"
#include "launcher/key_state.h"
#include "launcher/platform.h"
#include "launcher/render_setup.h"
#include "launcher/texture_file.h"
#include "vk_utils/vk_transfer.h"

namespace {

// The full-screen triangle: its edges lie just outside the clip square and
// its long edge passes through the corner (1, -1).
constexpr float triangle_vertices[9] = {3.001f, 1.001f, 0.0f, -1.001f, -3.001f, 0.0f, -1.001f, 1.001f, 0.0f};
constexpr uint16_t triangle_indices[3] = {0, 1, 2};
static_assert(sizeof triangle_vertices == 36 && sizeof triangle_indices == 6);

constexpr int path_size = 255;

// The shader slots of a pass in the scene's shader set: the image pass has
// slots 0 and 1, buffer pass n slots 2 + 2n and 3 + 2n.
constexpr uint32_t first_shader_slot(uint32_t pass)
{
    return pass == image_pass ? 0 : 2 + 2 * pass;
}

// What every pass offers its shaders, from the same description as the
// layouts: the three sampler bindings, the push-constant range, and the
// vertex attribute at location 0.
const vk_shader_interface *fill_offered_interface(renderer *r)
{
    r->push_constants = {VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(frame_uniforms)};
    vk_resources textures = {};
    textures.sampler_bindings = pass_sampler_bindings;
    textures.sampler_binding_count = 3;
    static_assert(sizeof r->offered_bindings / sizeof r->offered_bindings[0] == 3);
    r->offered = {};
    r->offered.bindings = r->offered_bindings;
    r->offered.binding_count = vk_layout_bindings(&textures, r->offered_bindings);
    r->offered.push_constant_size = r->push_constants.offset + r->push_constants.size;
    r->offered.vertex_input_locations = 1u << 0;
    return &r->offered;
}

vk_error create_geometry(renderer *r)
{
    vk_error retval = {};
    r->geometry[0] = {};
    r->geometry[0].size = sizeof triangle_vertices;
    r->geometry[0].usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    r->geometry[1] = {};
    r->geometry[1].size = sizeof triangle_indices;
    r->geometry[1].usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;

    retval = vk_create_buffers(r->phy, r->dev, r->geometry, 2);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "Failed to create vertex, index and transformation buffers\n");
        return retval;
    }
    retval = vk_render_init_buffer(r->phy, r->dev, &r->essentials, &r->geometry[0], triangle_vertices, "vertex");
    if (!vk_error_is_success(&retval))
        return retval;
    return vk_render_init_buffer(r->phy, r->dev, &r->essentials, &r->geometry[1], triangle_indices, "index");
}

vk_error create_empty_texture(renderer *r, vk_image *image, uint32_t width, uint32_t height)
{
    uint8_t *pixels = static_cast<uint8_t *>(calloc(static_cast<size_t>(width) * height, 4));
    if (pixels == nullptr) {
        printf("Error in allocating memory\n");
        vk_error retval = {};
        vk_error_set_errno_here(&retval.error, errno != 0 ? errno : ENOMEM);
        return retval;
    }
    vk_error retval = create_texture(r, image, pixels, width, height, "empty", false, false);
    free(pixels);
    return retval;
}

// Decodes one texture file into its slot; false when the file cannot be
// used. A file that exists but is refused gets a line with the reason and,
// at start-up (boxed), the Windows box without a console; a reload's
// failure only prints.
bool load_file_texture(renderer *r, vk_image *slot, const char *path, bool boxed)
{
    texture_pixels texture = {};
    texture_refusal refusal = load_texture_file(path, r->phy->properties.limits.maxImageDimension2D, &texture);
    if (refusal.problem != nullptr) {
        printf("Error in loading image %s\n", path);
        if (!refusal.missing) {
            printf("%s %s\n", path, refusal.problem);
            if (boxed) {
                char caption[path_size + 32], text[512];
                snprintf(caption, sizeof caption, "Error in loading image %s", path);
                snprintf(text, sizeof text, "%s %s\nFile: %s\n", path, refusal.problem, path);
                platform_show_error(caption, text);
            }
        }
        return false;
    }
    vk_error res = create_texture(r, slot, texture.pixels, texture.width, texture.height, path, true, true);
    free_texture_pixels(&texture);
    vk_error_report(stdout, &res);
    if (!vk_error_is_success(&res))
        printf("Error in loading image %s\n", path);
    return vk_error_is_success(&res);
}

vk_error create_textures(renderer *r)
{
    vk_error retval = {};
    for (uint32_t i = 1; i <= file_texture_count; ++i) {
        char path[path_size];
        snprintf(path, sizeof path, "textures/%u.png", i);
        if (!load_file_texture(r, &r->textures[i - 1], path, true)) {
            // A texture that failed part way is released before its slot is refilled.
            vk_free_images(r->dev, &r->textures[i - 1], 1);
            r->textures[i - 1] = {};
            // Without even the empty texture the slot has nothing to sample.
            retval = create_empty_texture(r, &r->textures[i - 1], 1, 1);
            if (!vk_error_is_success(&retval))
                return retval;
        }
    }
    retval = create_empty_texture(r, &r->textures[keyboard_texture_index], 256, 3);
    // A new texture starts at zero; the host's key state, which lives on
    // across set-ups (a set-up that failed released the old texture), goes
    // up with the next frame unless it is all zero too.
    if (vk_error_is_success(&retval) && keyboard_has_state(&r->window->keys))
        r->window->keys.dirty = true;
    return retval;
}

// A twin of a pass's render pass that leaves the old contents undefined
// instead of clearing them.
vk_error create_overwrite_render_pass(renderer *r, VkFormat format, VkRenderPass *twin)
{
    return vk_create_render_pass_loading(r->dev->device, format, VK_FORMAT_UNDEFINED, twin,
                                         VK_ATTACHMENT_LOAD_OP_DONT_CARE, false);
}

// The pointers inside a pass record point at the record itself; after it
// was copied they must point at the copy.
void point_into(renderer *r, pass_record *pass)
{
    pass->resources.sampler_bindings = pass_sampler_bindings;
    pass->resources.sampler_binding_count = 3;
    pass->resources.images = r->textures;
    pass->resources.image_count = scene_texture_count;
    pass->resources.buffers = r->geometry;
    pass->resources.buffer_count = 2;
    pass->resources.shaders = pass->shaders;
    pass->resources.shader_count = 2;
    pass->resources.push_constants = &r->push_constants;
    pass->resources.push_constant_count = 1;
    pass->layout.resources = &pass->resources;
    pass->pipeline.layout = &pass->layout;
}

// overwrites: decided once per pipeline. When nothing in it can leave a
// pixel unwritten, the full-screen triangle replaces the whole target and the
// pass's frames begin the overwriting twin of its render pass: clearing an
// RGBA32F target is most of a cheap pass's cost on a CPU renderer. A pass
// that may discard keeps the clear, so that what it discards reads zero.
vk_error create_pass_objects(renderer *r, pass_record *pass, VkRenderPass render_pass, const char *prefix)
{
    pass->overwrites = false;
    pass->resources = {};
    pass->layout = {};
    pass->pipeline = {};
    point_into(r, pass);
    pass->resources.render_pass = render_pass;

    vk_error retval = vk_create_layouts(r->dev, &pass->layout, 1);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "%sCould not create descriptor set or pipeline layouts\n", prefix);
        return retval;
    }

    VkVertexInputBindingDescription binding = {0, 12, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attribute = {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
    vk_pipeline *pipeline = &pass->pipeline;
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
    retval = vk_create_graphics_pipelines(r->dev, pipeline, 1, pass_blend);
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
    set_info.pSetLayouts = &pass->layout.set_layout;
    VkResult res = vkAllocateDescriptorSets(r->dev->device, &set_info, &pass->descriptor_set);
    if (!vk_error_record_result_here(&retval.error, res))
        vk_error_printf(stdout, &retval, "%sCould not allocate descriptor set from pool\n", prefix);
    pass->overwrites = !vk_can_leave_pixels_unwritten(pass->shaders, 2, pass_blend);
    return retval;
}

// The layouts, pipelines and descriptor sets of the passes that have
// shaders, into `passes` (the renderer's table or the next one of a reload),
// with each pipeline's choice between clearing and overwriting.
vk_error create_pass_pipelines(renderer *r, pass_record *passes)
{
    vk_error retval = {};
    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        passes[n].overwrites = false;
        if (!passes[n].active)
            continue;
        retval = create_pass_objects(r, &passes[n], r->passes[n].clearing_render_pass, "BUF: ");
        if (!vk_error_is_success(&retval))
            return retval;
    }
    return create_pass_objects(r, &passes[image_pass], r->passes[image_pass].clearing_render_pass, "");
}

// The pass table's shaders and active flags from a loaded shader set.
void take_shader_set(pass_record *passes, const scene_shader_set *set)
{
    for (uint32_t n = 0; n < pass_count; ++n) {
        passes[n].shaders[0] = set->shaders[first_shader_slot(n)];
        passes[n].shaders[1] = set->shaders[first_shader_slot(n) + 1];
        passes[n].active = n == image_pass || set->pass_active[n];
    }
}

vk_error create_targets(renderer *r)
{
    vk_error retval = {};
    vk_device *dev = r->dev;
    const render_target *target = &r->target;
    VkExtent2D extent = target->ops->extent(target->self);
    VkFormat format = target->ops->format(target->self);

    pass_record *image = &r->passes[image_pass];
    image->framebuffer_count = r->essentials.image_count;
    image->framebuffers =
        static_cast<vk_graphics_buffers *>(calloc(image->framebuffer_count, sizeof *image->framebuffers));
    if (image->framebuffers == nullptr) {
        image->framebuffer_count = 0;
        vk_error_set_errno_here(&retval.error, errno);
        vk_error_printf(stdout, &retval, "Could not create graphics buffers\n");
        return retval;
    }
    for (uint32_t i = 0; i < image->framebuffer_count; ++i) {
        image->framebuffers[i].surface_size = extent;
        image->framebuffers[i].swapchain_image = r->essentials.images[i];
    }
    for (uint32_t n = 0; n < buffer_pass_count; ++n)
        for (vk_offscreen_buffers &buffers : r->passes[n].images)
            buffers.surface_size = extent;

    if (format != VK_FORMAT_B8G8R8A8_UNORM)
        r->surface_not_unorm = true;

    retval = vk_create_graphics_buffers(r->phy, dev, format, image->framebuffers, image->framebuffer_count,
                                        &image->clearing_render_pass, false, false);
    if (vk_error_is_success(&retval))
        retval = create_overwrite_render_pass(r, format, &image->overwriting_render_pass);
    if (!vk_error_is_success(&retval)) {
        vk_error_printf(stdout, &retval, "Could not create graphics buffers\n");
        return retval;
    }

    for (uint32_t n = 0; n < buffer_pass_count; ++n) {
        pass_record *pass = &r->passes[n];
        retval = vk_create_offscreen_buffers(r->phy, dev, offscreen_format, pass->images, 2,
                                             &pass->clearing_render_pass, false, false, true);
        if (vk_error_is_success(&retval))
            retval = create_overwrite_render_pass(r, offscreen_format, &pass->overwriting_render_pass);
        if (!vk_error_is_success(&retval)) {
            vk_error_printf(stdout, &retval, "Could not create off-screen buffers\n");
            return retval;
        }
    }
    return retval;
}

void release_pipeline(renderer *r, pass_record *pass)
{
    vk_free_pipelines(r->dev, &pass->pipeline, 1);
    pass->pipeline = {};
    pass->descriptor_set = VK_NULL_HANDLE;
    pass->overwrites = false;
}

void release_layout(renderer *r, pass_record *pass)
{
    vk_free_layouts(r->dev, &pass->layout, 1);
    pass->layout = {};
}

void release_shader_modules(renderer *r, pass_record *pass)
{
    vk_free_shaders(r->dev, pass->shaders, 2);
    for (vk_shader &shader : pass->shaders)
        shader.shader_module = VK_NULL_HANDLE;
}

// Each release clears what it released, so that nothing goes twice,
// whatever failed before.
void release_targets(renderer *r, pass_record *pass)
{
    vk_device *dev = r->dev;
    // Both skip the records and handles that were never made.
    if (pass == &r->passes[image_pass])
        vk_free_graphics_buffers(dev, pass->framebuffers, pass->framebuffer_count, pass->clearing_render_pass);
    else
        vk_free_offscreen_buffers(dev, pass->images, 2, pass->clearing_render_pass);
    pass->clearing_render_pass = VK_NULL_HANDLE;
    vkDestroyRenderPass(dev->device, pass->overwriting_render_pass, nullptr);
    pass->overwriting_render_pass = VK_NULL_HANDLE;
    free(pass->framebuffers);
    pass->framebuffers = nullptr;
    pass->framebuffer_count = 0;
    for (vk_offscreen_buffers &buffers : pass->images)
        buffers = {};
}

// A folder with no shader at all is most likely a first run in the wrong
// place: the lines above name ten files, this one says how to begin.
void print_start_hint(const shader_set_files *files)
{
    if (files->single_file || !no_shader_file_at_all(files))
        return;
    printf("No shader in this folder: looked for %s (GLSL or Shadertoy-style) and %s; "
           "\"launcher --new DIR\" writes a folder to start from\n",
           shader_files[SHADER_MAIN_FRAG].source_path, shader_files[SHADER_MAIN_FRAG].spirv_path);
}

}  // namespace

vk_error create_texture(renderer *r, vk_image *image, const uint8_t *pixels, uint32_t width, uint32_t height,
                        const char *name, bool mipmaps, bool linear_filter)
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

    vk_error retval = vk_create_images(r->phy, r->dev, image, 1);
    if (!vk_error_is_success(&retval)) {
        vk_error_set_subject(&retval, name);
        vk_error_printf(stdout, &retval, "Failed to create texture images\n");
        return retval;
    }
    return vk_render_init_texture(r->phy, r->dev, &r->essentials, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                  pixels, name);
}

vk_error create_scene(renderer *r, bool reload_shaders)
{
    vk_error retval = {};
    // The geometry and the textures live from the first set-up until the
    // scene is released whole; the rebuild keeps them.
    bool first = r->geometry[0].buffer == VK_NULL_HANDLE;
    if (first) {
        retval = create_geometry(r);
        if (!vk_error_is_success(&retval))
            return retval;
        retval = create_textures(r);
        if (!vk_error_is_success(&retval))
            return retval;
    }

    if (first || reload_shaders) {
        scene_shader_set set = {};
        glsl_wait_hook hook = compile_wait_hook(r);
        retval =
            load_scene_shaders(r->dev, &r->shaders, &r->shader_files, &set, true, fill_offered_interface(r), &hook);
        // Whatever was made belongs to the scene now, for release_scene.
        take_shader_set(r->passes, &set);
        // A compile stopped for the quit said so already; a report (on
        // Windows, a box to answer) would only hold the program up.
        if (!vk_error_is_success(&retval) && !r->window->quit) {
            vk_error_printf(stdout, &retval, "Could not load the shaders\n");
            print_start_hint(&r->shader_files);
            return retval;
        }
        if (!vk_error_is_success(&retval))
            return retval;
    }

    retval = create_targets(r);
    if (!vk_error_is_success(&retval))
        return retval;
    return create_pass_pipelines(r, r->passes);
}

void release_sized_scene(renderer *r, bool release_shaders)
{
    for (pass_record &pass : r->passes) {
        release_pipeline(r, &pass);
        release_layout(r, &pass);
        release_targets(r, &pass);
        if (release_shaders)
            release_shader_modules(r, &pass);
    }
}

void release_scene(renderer *r)
{
    vk_device *dev = r->dev;
    if (dev == nullptr || dev->device == VK_NULL_HANDLE)
        return;
    vkDeviceWaitIdle(dev->device);
    release_sized_scene(r, true);
    vk_free_images(dev, r->textures, scene_texture_count);
    for (vk_image &texture : r->textures)
        texture = {};
    vk_free_buffers(dev, r->geometry, 2);
    for (vk_buffer &buffer : r->geometry)
        buffer = {};
}

bool reload_scene_shaders(renderer *r)
{
    vk_device *dev = r->dev;
    scene_shader_set set = {};
    glsl_wait_hook hook = compile_wait_hook(r);
    vk_error retval =
        load_scene_shaders(dev, &r->shaders, &r->shader_files, &set, false, fill_offered_interface(r), &hook);
    vk_error_report(stdout, &retval);
    if (!vk_error_is_success(&retval)) {
        free_scene_shader_set(dev, &set);
        return false;
    }

    // The new pipelines are made beside the old ones, which go only once
    // their successors exist.
    pass_record next[pass_count] = {};
    take_shader_set(next, &set);
    retval = create_pass_pipelines(r, next);
    vk_error_report(stdout, &retval);
    if (!vk_error_is_success(&retval)) {
        for (pass_record &pass : next) {
            vk_free_pipelines(dev, &pass.pipeline, 1);
            vk_free_layouts(dev, &pass.layout, 1);
        }
        free_scene_shader_set(dev, &set);
        return false;
    }

    // A pass that the reload leaves without shaders reads zero from now on,
    // as it would after a fresh start.
    uint32_t stopped = 0;
    for (uint32_t n = 0; n < buffer_pass_count; ++n)
        if (r->passes[n].active && !next[n].active)
            stopped |= 1u << n;

    vkDeviceWaitIdle(dev->device);
    for (uint32_t n = 0; n < pass_count; ++n) {
        pass_record *pass = &r->passes[n];
        release_pipeline(r, pass);
        release_layout(r, pass);
        release_shader_modules(r, pass);
        VkRenderPass render_pass = pass->clearing_render_pass;
        for (uint32_t s = 0; s < 2; ++s)
            pass->shaders[s] = next[n].shaders[s];
        pass->resources = next[n].resources;
        pass->resources.render_pass = render_pass;
        pass->layout = next[n].layout;
        pass->pipeline = next[n].pipeline;
        pass->descriptor_set = next[n].descriptor_set;
        pass->overwrites = next[n].overwrites;
        pass->active = next[n].active;
        point_into(r, pass);  // not the locals they were made with
    }
    // The new shaders are in place either way; a failed clear says why.
    if (stopped != 0) {
        vk_error cleared = clear_buffer_pass_images(r, stopped);
        vk_error_report(stdout, &cleared);
    }
    return true;
}

bool reload_file_texture(renderer *r, uint32_t slot)
{
    vk_device *dev = r->dev;
    char path[path_size];
    snprintf(path, sizeof path, "textures/%u.png", slot + 1);
    // The upload shares the essentials' command buffer with the frames.
    vkDeviceWaitIdle(dev->device);
    vk_image next = {};
    if (!load_file_texture(r, &next, path, false)) {
        vk_free_images(dev, &next, 1);
        return false;
    }
    vk_free_images(dev, &r->textures[slot], 1);
    r->textures[slot] = next;
    return true;
}
