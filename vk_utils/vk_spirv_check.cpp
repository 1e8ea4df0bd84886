#include "vk_utils/vk_spirv_check.h"

#include <cstring>

namespace {
constexpr uint32_t spirv_magic = 0x07230203;
constexpr uint32_t spirv_header_words = 5;
constexpr uint32_t op_entry_point = 15;
// The first instructions that may follow the entry points; the search stops there.
constexpr uint32_t op_function = 54;

// SPIR-V execution models of the graphics stages.
int execution_model_for(VkShaderStageFlagBits stage)
{
    switch (stage) {
    case VK_SHADER_STAGE_VERTEX_BIT: return 0;
    case VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT: return 1;
    case VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT: return 2;
    case VK_SHADER_STAGE_GEOMETRY_BIT: return 3;
    case VK_SHADER_STAGE_FRAGMENT_BIT: return 4;
    case VK_SHADER_STAGE_COMPUTE_BIT: return 5;
    default: return -1;
    }
}
}  // namespace

const char *vk_spirv_problem(const void *code, size_t size, VkShaderStageFlagBits stage)
{
    if (size == 0)
        return "the file is empty";
    if (size % 4 != 0)
        return "its size is not a multiple of 4 bytes";
    size_t word_count = size / 4;
    if (word_count < spirv_header_words)
        return "it is too short to hold a SPIR-V header";

    const unsigned char *bytes = static_cast<const unsigned char *>(code);
    auto word = [bytes](size_t i) {
        uint32_t w;
        memcpy(&w, bytes + 4 * i, 4);
        return w;
    };
    if (word(0) != spirv_magic)
        return "it does not start with the SPIR-V magic number";

    bool found_main = false, found_other_model = false;
    int wanted_model = execution_model_for(stage);
    size_t i = spirv_header_words;
    while (i < word_count) {
        uint32_t instruction = word(i);
        uint32_t length = instruction >> 16;
        uint32_t opcode = instruction & 0xFFFFu;
        if (length == 0 || i + length > word_count)
            return "it holds a malformed instruction";
        if (opcode == op_function)
            break;
        if (opcode == op_entry_point && length >= 4) {
            uint32_t model = word(i + 1);
            // The name is a NUL-terminated string packed into the words after the id.
            size_t name_bytes = (length - 3) * 4;
            const char *name = reinterpret_cast<const char *>(bytes + 4 * (i + 3));
            bool is_main = strnlen(name, name_bytes) == 4 && memcmp(name, "main", 4) == 0;
            if (is_main && static_cast<int>(model) == wanted_model)
                found_main = true;
            else if (is_main)
                found_other_model = true;
        }
        i += length;
    }
    if (found_main)
        return nullptr;
    if (found_other_model)
        return "its entry point \"main\" is for another shader stage";
    return "it has no entry point \"main\"";
}
