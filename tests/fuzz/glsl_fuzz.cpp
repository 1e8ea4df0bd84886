// libFuzzer target: the GLSL front end over arbitrary text, through glslang
// (compile_glsl, in this process so that libFuzzer sees the coverage) to the
// SPIR-V walk against the program's own interface; the first byte picks the
// stage. libFuzzer's -rss_limit_mb and -timeout stand in for the child
// process's bounds. Built and run by bench/fuzz, never by the test suite.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/glsl_compiler.h"
#include "vk_utils/vk_spirv_check.h"

namespace {
const VkDescriptorSetLayoutBinding bindings[] = {
    {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    {8, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
};
const vk_shader_interface offered = {bindings, 3, 68, 1u << 0};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    VkShaderStageFlagBits stage = (data[0] & 1) ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    // A folder that does not exist: an #include can read no file of the
    // machine, only the built-in headers.
    glsl_compile_result result = compile_glsl(text, "/nonexistent-glsl-fuzz/fuzz.frag", stage);
    if (result.ok) {
        vk_spirv_facts facts = vk_check_spirv(result.spirv.data(), result.spirv.size() * 4, stage, &offered);
        (void)facts;
    }
    return 0;
}
