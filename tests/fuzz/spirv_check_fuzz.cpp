// libFuzzer target: the SPIR-V walk over arbitrary bytes, against the
// program's own interface; the first byte picks the stage. Built and run by
// bench/fuzz, never by the test suite.
#include <cstddef>
#include <cstdint>

#include "vk_utils/vk_spirv_check.h"

namespace {
const VkDescriptorSetLayoutBinding bindings[] = {
    {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    {8, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
};
const vk_shader_interface offered = {bindings, 3, 68, 1u << 0, nullptr, nullptr, 0};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    VkShaderStageFlagBits stage = (data[0] & 1) ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    vk_spirv_facts facts = vk_check_spirv(data + 1, size - 1, stage, &offered);
    (void)facts;
    return 0;
}
