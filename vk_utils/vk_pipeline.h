// Shader modules from SPIR-V files, descriptor-set and pipeline layouts from
// a pass description, graphics pipelines with their descriptor pools.
#pragma once

#include "vk_utils/vk_memory.h"
#include "vk_utils/vk_spirv_check.h"

struct vk_shader {
    const char *spirv_file;
    VkShaderStageFlagBits stage;
    VkShaderModule shader_module;
    // Written by loading: a fragment module that can end an invocation
    // without writing its pixel (vk_spirv_facts::may_discard); true when
    // the load failed.
    bool may_discard;
    const vk_shader_interface *offered;  // set by the caller: what the pipeline offers; none: only the module is checked
};

// Shader files above this size are refused before they are read: the
// largest real shader is far below it, and the check's host memory grows
// with the file.
constexpr size_t vk_max_shader_file_size = 16u * 1024 * 1024;

// A shader file's bytes, read by vk_read_shader_file; free with vk_free_shader_code.
struct vk_shader_code {
    char *code;
    size_t size;
};

// A binding of set 0 that holds `count` combined image samplers, described
// by its count alone: which images it samples is written per frame.
struct vk_sampler_binding {
    uint32_t binding;
    uint32_t count;
    VkShaderStageFlags stages;
};

struct vk_resources {
    // With sampler bindings the layout has those; without, one binding per
    // image that is a descriptor (sampled or storage), in order.
    const vk_sampler_binding *sampler_bindings;
    uint32_t sampler_binding_count;
    vk_image *images;
    uint32_t image_count;
    vk_buffer *buffers;
    uint32_t buffer_count;
    vk_shader *shaders;
    uint32_t shader_count;
    VkPushConstantRange *push_constants;
    uint32_t push_constant_count;
    VkRenderPass render_pass;
};

struct vk_layout {
    vk_resources *resources;
    VkDescriptorSetLayout set_layout;
    VkPipelineLayout pipeline_layout;
};

struct vk_pipeline {
    vk_layout *layout;
    VkPipelineVertexInputStateCreateInfo vertex_input_state;
    VkPipelineInputAssemblyStateCreateInfo input_assembly_state;
    VkPipelineTessellationStateCreateInfo tessellation_state;
    uint32_t set_count;
    VkPipeline pipeline;
    VkDescriptorPool set_pool;
};

// Loads every shader of the list. A fragment shader right after a vertex
// shader is the other stage of the same pipeline: once the vertex shader is
// made, the fragment shader is checked against what that one writes too.
// With a hook, each shader's result goes to it before the next is tried,
// for a report in order however many fail; without one, the result's lines
// are gathered in the returned error.
struct vk_shader_load_hook {
    void (*loaded)(void *user, vk_error *result);
    void *user;
};
vk_error vk_load_shaders(vk_device *dev, vk_shader *shaders, uint32_t count, const vk_shader_load_hook *hook);
// Reads a SPIR-V file safely: only a regular file (a FIFO, a device or a
// directory is refused without blocking), at most vk_max_shader_file_size
// bytes, a multiple of 4, with the SPIR-V magic number in its first bytes,
// all checked before the rest is read. Prints why a file is refused.
vk_error vk_read_shader_file(const char *spirv_file, vk_shader_code *out);
void vk_free_shader_code(vk_shader_code *code);
// Checks SPIR-V code (vk_check_spirv, against `offered` when given) and
// makes its module; a refusal is printed with `name`. `facts` may be null;
// its may_discard is true when the module was not made, and false for any
// stage but the fragment stage.
vk_error vk_create_checked_shader_module(vk_device *dev, const char *name, const void *code, size_t size,
                                         VkShaderStageFlagBits stage, const vk_shader_interface *offered,
                                         VkShaderModule *shader_module, vk_spirv_facts *facts);
// vk_read_shader_file, then vk_create_checked_shader_module.
vk_error vk_load_shader(vk_device *dev, const char *spirv_file, VkShaderModule *shader_module,
                        VkShaderStageFlagBits stage, const vk_shader_interface *offered, vk_spirv_facts *facts);
vk_error vk_create_shader_module(vk_device *dev, const char *code, VkShaderModule *shader_module, size_t size);
void vk_free_shaders(vk_device *dev, vk_shader *shaders, uint32_t count);

vk_error vk_create_layouts(vk_device *dev, vk_layout *layouts, uint32_t count);
void vk_free_layouts(vk_device *dev, vk_layout *layouts, uint32_t count);

// Whether a pipeline of these stages can leave a pixel that it covers as it
// was: a fragment stage that may discard, or blending with the target. When
// it cannot, a full-screen draw replaces every pixel, and clearing the target
// first is wasted work.
bool vk_can_leave_pixels_unwritten(const vk_shader *shaders, uint32_t count, bool blend);

vk_error vk_create_graphics_pipelines(vk_device *dev, vk_pipeline *pipelines, uint32_t count, bool blend);
void vk_free_pipelines(vk_device *dev, vk_pipeline *pipelines, uint32_t count);

// The descriptor-set layout bindings a description yields; returns the count
// written to out (which needs room for vk_layout_binding_room entries).
uint32_t vk_layout_binding_room(const vk_resources *resources);
uint32_t vk_layout_bindings(const vk_resources *resources, VkDescriptorSetLayoutBinding *out);
// The pool sizes for set_count sets of a description; returns the count (at most 3).
uint32_t vk_pool_sizes(const vk_resources *resources, uint32_t set_count, VkDescriptorPoolSize out[3]);
