// The light SPIR-V check that runs before a file reaches the driver.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk_utils/vk_spirv_check.h"

namespace {

constexpr uint32_t magic = 0x07230203;
constexpr uint32_t model_vertex = 0;
constexpr uint32_t model_fragment = 4;

using words = std::vector<uint32_t>;

words header()
{
    return {magic, 0x00010000, 0, 16, 0};
}

// A NUL-terminated string packed into words, little-endian.
words pack(const std::string &text)
{
    words packed((text.size() + 4) / 4, 0);
    memcpy(packed.data(), text.data(), text.size());
    return packed;
}

words entry_point(uint32_t model, uint32_t id, const std::string &name)
{
    words name_words = pack(name);
    words instruction = {static_cast<uint32_t>((3 + name_words.size()) << 16 | 15), model, id};
    instruction.insert(instruction.end(), name_words.begin(), name_words.end());
    return instruction;
}

words module_with(const std::vector<words> &instructions)
{
    words m = header();
    m.insert(m.end(), {0x00020011, 1});              // OpCapability Shader
    m.insert(m.end(), {0x0003000E, 0, 1});           // OpMemoryModel Logical GLSL450
    for (const words &i : instructions)
        m.insert(m.end(), i.begin(), i.end());
    return m;
}

const char *problem(const words &code, VkShaderStageFlagBits stage, size_t size = SIZE_MAX)
{
    return vk_spirv_problem(code.data(), size == SIZE_MAX ? code.size() * 4 : size, stage);
}

TEST(SpirvCheck, HandBuiltModules)
{
    const words fragment_main = module_with({entry_point(model_fragment, 4, "main"), {0x00030010, 4, 7}});
    words bad_magic = fragment_main;
    bad_magic[0] = 0x03022307;
    words zero_length = module_with({{0x00000000}, entry_point(model_fragment, 4, "main")});
    words cut_short = module_with({entry_point(model_fragment, 4, "main")});
    cut_short.pop_back();  // the entry point now claims a word past the end

    const struct {
        const char *name;
        words code;
        VkShaderStageFlagBits stage;
        size_t size;  // SIZE_MAX: the whole array
        bool accepted;
    } cases[] = {
        {"minimal fragment module", fragment_main, VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, true},
        {"minimal vertex module", module_with({entry_point(model_vertex, 1, "main")}), VK_SHADER_STAGE_VERTEX_BIT,
         SIZE_MAX, true},
        {"main for each of two stages",
         module_with({entry_point(model_vertex, 1, "main"), entry_point(model_fragment, 2, "main")}),
         VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, true},
        {"another entry point before main",
         module_with({entry_point(model_fragment, 1, "helper"), entry_point(model_fragment, 2, "main")}),
         VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, true},
        {"empty", fragment_main, VK_SHADER_STAGE_FRAGMENT_BIT, 0, false},
        {"size not a multiple of 4", fragment_main, VK_SHADER_STAGE_FRAGMENT_BIT, 4 * fragment_main.size() - 2,
         false},
        {"bad magic", bad_magic, VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
        {"too short for a header", {magic, 0x00010000, 0, 16}, VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
        {"header only", header(), VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
        {"no entry point", module_with({}), VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
        {"main for the wrong stage", module_with({entry_point(model_vertex, 1, "main")}),
         VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
        {"entry point with a longer name", module_with({entry_point(model_fragment, 1, "mainx")}),
         VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
        {"entry point with a shorter name", module_with({entry_point(model_fragment, 1, "mai")}),
         VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
        {"an instruction of length 0", zero_length, VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
        {"an instruction past the end", cut_short, VK_SHADER_STAGE_FRAGMENT_BIT, SIZE_MAX, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const char *reason = problem(c.code, c.stage, c.size);
        if (c.accepted)
            EXPECT_EQ(reason, nullptr) << reason;
        else
            EXPECT_NE(reason, nullptr);
    }
}

TEST(SpirvCheck, WrongStageAndMissingMainGiveDifferentReasons)
{
    const char *wrong_stage = problem(module_with({entry_point(model_vertex, 1, "main")}), VK_SHADER_STAGE_FRAGMENT_BIT);
    const char *no_main = problem(module_with({}), VK_SHADER_STAGE_FRAGMENT_BIT);
    ASSERT_NE(wrong_stage, nullptr);
    ASSERT_NE(no_main, nullptr);
    EXPECT_STRNE(wrong_stage, no_main);
}

std::vector<char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SpirvCheck, ModulesCompiledByGlslang)
{
    const std::vector<char> frag = read_file(UNIT_SPIRV_DIR "/probe.frag.spv");
    const std::vector<char> vert = read_file(UNIT_SPIRV_DIR "/probe.vert.spv");
    ASSERT_FALSE(frag.empty());
    ASSERT_FALSE(vert.empty());

    EXPECT_EQ(vk_spirv_problem(frag.data(), frag.size(), VK_SHADER_STAGE_FRAGMENT_BIT), nullptr);
    EXPECT_EQ(vk_spirv_problem(vert.data(), vert.size(), VK_SHADER_STAGE_VERTEX_BIT), nullptr);
    EXPECT_NE(vk_spirv_problem(frag.data(), frag.size(), VK_SHADER_STAGE_VERTEX_BIT), nullptr);
    EXPECT_NE(vk_spirv_problem(vert.data(), vert.size(), VK_SHADER_STAGE_FRAGMENT_BIT), nullptr);
    EXPECT_NE(vk_spirv_problem(frag.data(), frag.size() - 1, VK_SHADER_STAGE_FRAGMENT_BIT), nullptr);
    // Unaligned storage is fine: the check reads bytes.
    std::vector<char> shifted(frag.size() + 1);
    memcpy(shifted.data() + 1, frag.data(), frag.size());
    EXPECT_EQ(vk_spirv_problem(shifted.data() + 1, frag.size(), VK_SHADER_STAGE_FRAGMENT_BIT), nullptr);
}

}  // namespace
