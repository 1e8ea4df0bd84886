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

namespace {
constexpr uint32_t op_decorate = 71;
constexpr uint32_t op_variable = 59;
constexpr uint32_t op_group_decorate = 74;
constexpr uint32_t op_kill = 252;
constexpr uint32_t op_terminate_invocation = 4416;
constexpr uint32_t op_demote_to_helper_invocation = 5380;
constexpr uint32_t decoration_built_in = 11;
constexpr uint32_t built_in_sample_mask = 20;
constexpr uint32_t storage_class_output = 3;
}  // namespace

bool vk_spirv_may_discard(const void *code, size_t size)
{
    if (size % 4 != 0 || size / 4 < spirv_header_words)
        return true;
    const unsigned char *bytes = static_cast<const unsigned char *>(code);
    auto word = [bytes](size_t i) {
        uint32_t w;
        memcpy(&w, bytes + 4 * i, 4);
        return w;
    };
    size_t word_count = size / 4;
    // Ids decorated as the sample mask; only an output one can drop a sample.
    // Decorations come before the variables they name.
    constexpr size_t max_sample_masks = 4;
    uint32_t sample_masks[max_sample_masks];
    size_t sample_mask_count = 0;
    for (size_t i = spirv_header_words; i < word_count;) {
        uint32_t length = word(i) >> 16;
        uint32_t opcode = word(i) & 0xFFFFu;
        if (length == 0 || i + length > word_count)
            return true;  // malformed: nothing can be promised
        switch (opcode) {
        case op_kill:
        case op_terminate_invocation:
        case op_demote_to_helper_invocation:
            return true;
        case op_decorate:
            if (length >= 4 && word(i + 2) == decoration_built_in && word(i + 3) == built_in_sample_mask) {
                if (sample_mask_count == max_sample_masks)
                    return true;
                sample_masks[sample_mask_count++] = word(i + 1);
            }
            break;
        case op_group_decorate:
            // A decoration group may carry the sample mask to any variable.
            if (sample_mask_count > 0)
                return true;
            break;
        case op_variable:
            if (length >= 4 && word(i + 3) == storage_class_output)
                for (size_t m = 0; m < sample_mask_count; ++m)
                    if (sample_masks[m] == word(i + 2))
                        return true;
            break;
        default:
            break;
        }
        i += length;
    }
    return false;
}
