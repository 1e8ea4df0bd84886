// Whether a pass can leave a pixel unwritten: the fragment shader's discard
// opcodes and sample-mask output, and blending. A pass that cannot skips the
// clear of its target.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vk_utils/vk_pipeline.h"
#include "vk_utils/vk_spirv_check.h"

namespace {

using words = std::vector<uint32_t>;

constexpr uint32_t op_kill = 252;
constexpr uint32_t op_terminate_invocation = 4416;
constexpr uint32_t op_demote_to_helper_invocation = 5380;

uint32_t op(uint32_t opcode, uint32_t length)
{
    return length << 16 | opcode;
}

// A fragment module: header, capability, memory model, entry point "main"
// (id 4), then the given instructions; the function body holds `body`.
words fragment_module(const words &annotations, const words &body)
{
    words m = {0x07230203, 0x00010000, 0, 32, 0};
    m.insert(m.end(), {op(17, 2), 1});                                 // OpCapability Shader
    m.insert(m.end(), {op(14, 3), 0, 1});                              // OpMemoryModel Logical GLSL450
    m.insert(m.end(), {op(15, 5), 4, 4, 0x6E69616D, 0});               // OpEntryPoint Fragment %4 "main"
    m.insert(m.end(), {op(16, 3), 4, 7});                              // OpExecutionMode %4 OriginUpperLeft
    m.insert(m.end(), annotations.begin(), annotations.end());
    m.insert(m.end(), {op(19, 2), 2, op(33, 3), 3, 2});                // %2 = void, %3 = fn void
    m.insert(m.end(), {op(21, 4), 10, 32, 1, op(43, 4), 10, 14, 1});   // %10 = int, %14 = constant 1
    m.insert(m.end(), {op(28, 4), 11, 10, 14});                        // %11 = array of %14 ints
    m.insert(m.end(), {op(32, 4), 12, 3, 11, op(32, 4), 13, 1, 11});   // %12 = ptr Output, %13 = ptr Input
    m.insert(m.end(), {op(59, 4), 12, 20, 3, op(59, 4), 13, 21, 1});   // %20 Output, %21 Input variables
    m.insert(m.end(), {op(54, 5), 2, 4, 0, 3, op(248, 2), 5});         // OpFunction %4, OpLabel %5
    m.insert(m.end(), body.begin(), body.end());
    m.insert(m.end(), {op(253, 1), op(56, 1)});                        // OpReturn, OpFunctionEnd
    return m;
}

bool may_discard(const words &code)
{
    return vk_spirv_may_discard(code.data(), code.size() * 4);
}

std::vector<char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MayDiscard, HandBuiltModules)
{
    const words built_in_sample_mask_on_20 = {op(71, 4), 20, 11, 20};  // OpDecorate %20 BuiltIn SampleMask
    const words built_in_sample_mask_on_21 = {op(71, 4), 21, 11, 20};
    const words frag_coord_on_20 = {op(71, 4), 20, 11, 15};            // BuiltIn FragCoord
    const struct {
        const char *name;
        words code;
        bool discards;
    } cases[] = {
        {"nothing but a return", fragment_module({}, {}), false},
        {"OpKill", fragment_module({}, {op(op_kill, 1)}), true},
        {"OpTerminateInvocation", fragment_module({}, {op(op_terminate_invocation, 1)}), true},
        {"OpDemoteToHelperInvocation", fragment_module({}, {op(op_demote_to_helper_invocation, 1)}), true},
        {"sample mask on an output", fragment_module(built_in_sample_mask_on_20, {}), true},
        {"sample mask on an input", fragment_module(built_in_sample_mask_on_21, {}), false},
        {"another built-in on an output", fragment_module(frag_coord_on_20, {}), false},
        {"an opcode that only looks close", fragment_module({}, {op(op_kill + 1, 1)}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(may_discard(c.code), c.discards);
    }
}

TEST(MayDiscard, CodeThatCannotBeWalkedCountsAsDiscarding)
{
    words clean = fragment_module({}, {});
    ASSERT_FALSE(may_discard(clean));
    words zero_length = clean;
    zero_length[5 + 2] = 0;  // the memory model's first word
    words past_the_end = clean;
    past_the_end.back() = op(56, 2);
    EXPECT_TRUE(may_discard(zero_length));
    EXPECT_TRUE(may_discard(past_the_end));
    EXPECT_TRUE(vk_spirv_may_discard(clean.data(), clean.size() * 4 - 2));
    EXPECT_TRUE(vk_spirv_may_discard(clean.data(), 16));
}

// The same opcodes as glslang emits them from GLSL.
TEST(MayDiscard, ModulesCompiledByGlslang)
{
    const struct {
        const char *file;
        bool discards;
    } cases[] = {
        {"probe.frag.spv", false},          {"discard_kill.frag.spv", true},
        {"discard_terminate.frag.spv", true}, {"discard_demote.frag.spv", true},
        {"sample_mask_out.frag.spv", true}, {"sample_mask_in.frag.spv", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<char> code = read_file(std::string(UNIT_SPIRV_DIR "/") + c.file);
        ASSERT_FALSE(code.empty());
        vk_spirv_facts facts = vk_check_spirv(code.data(), code.size(), VK_SHADER_STAGE_FRAGMENT_BIT, nullptr);
        ASSERT_TRUE(vk_spirv_usable(&facts)) << facts.problem;
        EXPECT_EQ(vk_spirv_may_discard(code.data(), code.size()), c.discards);
    }
}

// The decision over a pass's two stages: every fragment fixture, with and
// without blending. Only the fragment stage's fact counts.
TEST(PixelsUnwritten, EachOpcodeWithAndWithoutBlending)
{
    const char *files[] = {"probe.frag.spv", "discard_kill.frag.spv", "discard_terminate.frag.spv",
                           "discard_demote.frag.spv", "sample_mask_out.frag.spv", "sample_mask_in.frag.spv"};
    for (const char *file : files) {
        std::vector<char> code = read_file(std::string(UNIT_SPIRV_DIR "/") + file);
        ASSERT_FALSE(code.empty()) << file;
        bool discards = vk_spirv_may_discard(code.data(), code.size());
        for (bool vertex_fact : {false, true}) {
            vk_shader stages[2] = {};
            stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
            stages[0].may_discard = vertex_fact;
            stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
            stages[1].may_discard = discards;
            for (bool blend : {false, true}) {
                SCOPED_TRACE(std::string(file) + (blend ? ", blending" : ", no blending") +
                             (vertex_fact ? ", vertex record marked" : ""));
                EXPECT_EQ(vk_can_leave_pixels_unwritten(stages, 2, blend), discards || blend);
            }
        }
    }
}

TEST(PixelsUnwritten, NoStagesLeaveNothingUnlessBlending)
{
    EXPECT_FALSE(vk_can_leave_pixels_unwritten(nullptr, 0, false));
    EXPECT_TRUE(vk_can_leave_pixels_unwritten(nullptr, 0, true));
}

}  // namespace
