// The check of a SPIR-V module before the driver sees it. Invalid SPIR-V,
// or valid SPIR-V that declares what the pipeline lacks, is undefined
// behaviour in a driver (lavapipe crashes on a binding its layout lacks), so
// one walk over every instruction checks the module's structure and ids and
// reads its declarations, and compares them with what the pipeline offers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

// What a pipeline offers its shaders: the bindings of descriptor set 0, the
// push-constant range (from offset 0) and, for vertex shaders, the input
// locations that hold 32-bit float vectors.
struct vk_shader_interface {
    const VkDescriptorSetLayoutBinding *bindings;
    uint32_t binding_count;
    uint32_t push_constant_size;
    uint32_t vertex_input_locations;  // a bit per location
};

constexpr size_t vk_spirv_problem_size = 400;

// What the walk found. `problem` is empty when the module may be used.
struct vk_spirv_facts {
    char problem[vk_spirv_problem_size];
    bool may_discard;             // holds OpKill, OpTerminateInvocation or OpDemoteToHelperInvocation, or writes the sample mask
    uint32_t push_constant_size;  // bytes spanned by its push-constant block, 0 without one
};

// Walks the module: size and magic; a header bound of at most the module's
// word count; every instruction known, inside the module and with exactly
// its operands; every id below the bound, defined once and defined where it
// is used; an entry point "main" for the stage. With `offered`, also every
// resource variable, the push-constant block and the vertex inputs against
// it. The code may be unaligned.
vk_spirv_facts vk_check_spirv(const void *code, size_t size, VkShaderStageFlagBits stage,
                              const vk_shader_interface *offered);

inline bool vk_spirv_usable(const vk_spirv_facts *facts)
{
    return facts->problem[0] == '\0';
}

// Whether a fragment shader can end an invocation without writing its pixel:
// it holds OpKill, OpTerminateInvocation or OpDemoteToHelperInvocation, or it
// writes the sample mask (vk_check_spirv's may_discard). Code that the walk
// refuses counts as true.
bool vk_spirv_may_discard(const void *code, size_t size);
