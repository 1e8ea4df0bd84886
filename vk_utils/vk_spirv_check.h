// A light check of a SPIR-V file before the driver sees it: invalid SPIR-V
// is undefined behaviour in a driver, so obviously wrong files are refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

// nullptr when the code looks like SPIR-V with an entry point "main" for the
// stage; otherwise a short reason.
const char *vk_spirv_problem(const void *code, size_t size, VkShaderStageFlagBits stage);

// Whether a fragment shader can end an invocation without writing its pixel:
// it holds OpKill, OpTerminateInvocation or OpDemoteToHelperInvocation, or it
// writes the sample mask. Code that cannot be walked counts as true.
bool vk_spirv_may_discard(const void *code, size_t size);
