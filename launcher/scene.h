// The scene's Vulkan objects: the full-screen triangle, the textures, the
// shader modules, the render targets, and per pass a layout, a pipeline with
// its descriptor pool, and one descriptor set.
#pragma once

#include "vk_utils/vk_pipeline.h"
#include "vk_utils/vk_render_essentials.h"
#include "vk_utils/vk_render_pass.h"

constexpr uint32_t buffer_pass_count = 4;
constexpr uint32_t scene_texture_count = 9;
constexpr uint32_t file_texture_count = 4;
constexpr uint32_t keyboard_texture_index = 8;
constexpr uint32_t scene_shader_count = 10;
constexpr uint32_t offscreen_buffer_count = 2 * buffer_pass_count;
constexpr uint32_t texture_group_sizes[3] = {4, 4, 1};
constexpr VkFormat offscreen_format = VK_FORMAT_R32G32B32A32_SFLOAT;
// Every pass writes its target without blending.
constexpr bool pass_blend = false;

extern vk_render_essentials essentials;

extern vk_buffer scene_buffers[2];
extern vk_image scene_textures[scene_texture_count];
extern vk_shader scene_shaders[scene_shader_count];

extern vk_graphics_buffers *graphics_buffers;
extern uint32_t graphics_buffer_count;
extern VkRenderPass main_render_pass;
extern vk_offscreen_buffers *offscreen_buffers;
extern VkRenderPass offscreen_render_passes[buffer_pass_count];
// Twins of the render passes above that do not clear first, for passes
// whose pipeline replaces every pixel of the target anyway.
extern VkRenderPass overwrite_render_passes[buffer_pass_count];
extern VkRenderPass main_overwrite_render_pass;

extern vk_layout buffer_layouts[buffer_pass_count];
extern vk_layout main_layout;
extern vk_pipeline buffer_pipelines[buffer_pass_count];
extern vk_pipeline main_pipeline;
extern VkDescriptorSet buffer_descriptor_sets[buffer_pass_count];
extern VkDescriptorSet main_descriptor_set;

// Decided with each pipeline: nothing in it can leave a pixel unwritten.
extern bool buffer_pass_overwrites[buffer_pass_count];
extern bool main_pass_overwrites;

// The render passes the frames begin: the overwriting twin where the
// pipeline allows it, else the clearing one.
VkRenderPass buffer_frame_render_pass(uint32_t pass);
VkRenderPass main_frame_render_pass();

extern bool scene_created;
extern bool surface_not_unorm;
// False for a buffer pass that has no shaders (a folder of GLSL sources
// without its fragment shader): it is not drawn and its images keep their contents.
extern bool scene_pass_active[buffer_pass_count];

// What the image pass draws into: the swapchain's images, or the headless
// target's one image.
VkExtent2D image_pass_extent();
VkFormat image_pass_format();

vk_error create_scene(bool reload_shaders);
vk_error create_texture(vk_image *image, const uint8_t *pixels, uint32_t width, uint32_t height, const char *name,
                        bool mipmaps, bool linear_filter);
vk_error create_empty_texture(vk_image *image, uint32_t width, uint32_t height);

// Releases of the size-dependent half, for the resize path; each clears what
// it released so that nothing goes twice, whatever failed before.
void release_main_pipeline();
void release_main_layout();
void release_buffer_pipelines();
void release_buffer_layouts();
void release_graphics_buffers();  // with main_render_pass, its twin and the array
void release_offscreen_buffers();  // with the four render passes, their twins and the array
void release_shaders();
void free_scene();

// Makes the shader modules and pipelines again from the folder's files and
// puts them in place of the old ones; the images, their contents and
// everything else stay. On failure the errors are printed and the old
// shaders stay in use.
bool reload_scene_shaders();
// Reads textures/<slot + 1>.png again into its slot; on failure the old
// texture stays.
bool reload_file_texture(uint32_t slot);
