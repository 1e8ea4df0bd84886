// The check of a SPIR-V module before the driver sees it. Invalid SPIR-V,
// or valid SPIR-V that declares what the pipeline lacks, is undefined
// behaviour in a driver (lavapipe crashes on a binding its layout lacks), so
// one walk over every instruction checks the module's structure and ids and
// reads its declarations, and compares them with what the pipeline offers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

// The locations a vertex shader may pass to the fragment shader: 16 of four
// components each, Vulkan's least maxVertexOutputComponents (64).
constexpr uint32_t vk_spirv_stage_locations = 16;

// Private and function-local storage a module may declare, in bytes: in one
// variable, and in all of them together. Drivers turn such arrays into code
// whose size grows with the element count: on lavapipe an array of 4096 vec4
// indexed at run time took 10 s and 0.6 GB to compile, 65540 floats a minute
// and 2 GB, 200000000 floats all memory until the kernel killed the process.
// A lookup table of 8192 vec4 still fits.
constexpr uint32_t vk_max_private_variable_bytes = 128 * 1024;
constexpr uint32_t vk_max_private_module_bytes = 256 * 1024;

// What a pipeline offers its shaders: the bindings of descriptor set 0, the
// push-constant range (from offset 0), for vertex shaders the input
// locations that hold 32-bit float vectors, and for fragment shaders what
// the vertex shader of the same pass writes.
struct vk_shader_interface {
    const VkDescriptorSetLayoutBinding *bindings;
    uint32_t binding_count;
    uint32_t push_constant_size;
    uint32_t vertex_input_locations;  // a bit per location
    // The components (a bit each, x = bit 0) that the vertex shader writes at
    // each of the vk_spirv_stage_locations (its vk_spirv_facts::vertex_outputs),
    // and how a refusal names that shader. Null: not known, and a fragment
    // shader's inputs are checked on their own only.
    const uint8_t *vertex_outputs;
    const char *vertex_shader;
    // A bit per binding number below 32 whose combined image samplers are
    // cubes; every other binding holds 2D ones.
    uint32_t cube_bindings;
};

constexpr size_t vk_spirv_problem_size = 400;

// What the walk found. `problem` is empty when the module may be used.
struct vk_spirv_facts {
    char problem[vk_spirv_problem_size];
    bool may_discard;             // holds OpKill, OpTerminateInvocation or OpDemoteToHelperInvocation, or writes the sample mask
    uint32_t push_constant_size;  // bytes spanned by its push-constant block, 0 without one
    // A vertex shader checked against an interface: the components it writes
    // at each location (a bit each, x = bit 0).
    uint8_t vertex_outputs[vk_spirv_stage_locations];
};

// Walks the module: size and magic; a header bound of at most the module's
// word count; every instruction known, inside the module and with exactly
// its operands; every id below the bound, defined once and defined where it
// is used; an entry point "main" for the stage. With `offered`, also every
// resource variable, the push-constant block and the vertex inputs against
// it; the stages' own inputs and outputs (a fragment shader writes at most
// location 0, and 32-bit float scalars and vectors at locations 0 to 15 pass
// between the stages, a fragment shader reading only what its vertex shader
// writes when `offered` says what that is); and the size of private and
// function-local storage. The code may be unaligned.
vk_spirv_facts vk_check_spirv(const void *code, size_t size, VkShaderStageFlagBits stage,
                              const vk_shader_interface *offered);

// What `offered` offers a fragment shader whose vertex shader is the module
// that `vertex` describes (checked against an interface), named
// `vertex_name` in a refusal. The result points into `vertex`.
vk_shader_interface vk_after_vertex_shader(const vk_shader_interface *offered, const vk_spirv_facts *vertex,
                                           const char *vertex_name);

inline bool vk_spirv_usable(const vk_spirv_facts *facts)
{
    return facts->problem[0] == '\0';
}

// Whether a fragment shader can end an invocation without writing its pixel:
// it holds OpKill, OpTerminateInvocation or OpDemoteToHelperInvocation, or it
// writes the sample mask (vk_check_spirv's may_discard). Code that the walk
// refuses counts as true.
bool vk_spirv_may_discard(const void *code, size_t size);
