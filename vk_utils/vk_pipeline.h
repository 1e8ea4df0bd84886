// Shader modules from SPIR-V files, descriptor-set and pipeline layouts from
// a pass description, graphics pipelines with their descriptor pools.
#pragma once

#include "vk_utils/vk_memory.h"

struct vk_shader {
    const char *spirv_file;
    VkShaderStageFlagBits stage;
    VkShaderModule shader_module;
    // Written by vk_load_shaders: a fragment module that can end an
    // invocation without writing its pixel (vk_spirv_may_discard); true
    // when the load failed.
    bool may_discard;
};

struct vk_resources {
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

vk_error vk_load_shaders(vk_device *dev, vk_shader *shaders, uint32_t count);
// Reads and checks a SPIR-V file for a stage and makes its module; writes
// may_discard, when given, for a fragment module.
vk_error vk_load_shader(vk_device *dev, const char *spirv_file, VkShaderModule *shader_module,
                        VkShaderStageFlagBits stage, bool *may_discard = nullptr);
// Checks SPIR-V code for a stage, from a file or a compiler, and makes its
// module; name is the file the code stands for, in the refusal's message.
// Writes may_discard, when given, as vk_load_shader does.
vk_error vk_create_checked_shader_module(vk_device *dev, const char *name, const void *code, size_t size,
                                         VkShaderStageFlagBits stage, VkShaderModule *shader_module,
                                         bool *may_discard = nullptr);
vk_error vk_create_shader_module(vk_device *dev, const char *code, VkShaderModule *shader_module, size_t size);
void vk_free_shaders(vk_device *dev, vk_shader *shaders, uint32_t count);

vk_error vk_create_layouts(vk_device *dev, vk_layout *layouts, uint32_t count, bool grouped,
                           const uint32_t *group_sizes, uint32_t group_count);
void vk_free_layouts(vk_device *dev, vk_layout *layouts, uint32_t count);

// Whether a pipeline of these stages can leave a pixel that it covers as it
// was: a fragment stage that may discard, or blending with the target. When
// it cannot, a full-screen draw replaces every pixel, and clearing the target
// first is wasted work.
bool vk_can_leave_pixels_unwritten(const vk_shader *shaders, uint32_t count, bool blend);

vk_error vk_create_graphics_pipelines(vk_device *dev, vk_pipeline *pipelines, uint32_t count, bool blend);
void vk_free_pipelines(vk_device *dev, vk_pipeline *pipelines, uint32_t count);

// The descriptor-set layout bindings a description yields; returns the count
// written to out (which needs room for image_count + buffer_count entries).
uint32_t vk_layout_bindings(const vk_resources *resources, bool grouped, const uint32_t *group_sizes,
                            uint32_t group_count, VkDescriptorSetLayoutBinding *out);
// The pool sizes for set_count sets of a description; returns the count (at most 3).
uint32_t vk_pool_sizes(const vk_resources *resources, uint32_t set_count, VkDescriptorPoolSize out[3]);
