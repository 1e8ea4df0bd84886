// The bytes between a bounded compile and its child: what goes in comes out,
// and anything short or long by a byte is refused.
#include <gtest/gtest.h>

#include "launcher/glsl_child_wire.h"

TEST(GlslChildWire, AResultComesBackWhole)
{
    const glsl_compile_result cases[] = {
        {true, {0x07230203u, 0x00010000u, 0u, 5u}, {}, true},
        {false, {}, {"shaders/main.frag:3: 'x' : undeclared identifier", "", std::string("nul\0inside", 10)}, false},
        {},
    };
    for (const glsl_compile_result &sent : cases) {
        glsl_compile_result got = {};
        ASSERT_TRUE(decode_glsl_result(encode_glsl_result(sent), &got));
        EXPECT_EQ(got.ok, sent.ok);
        EXPECT_EQ(got.spirv, sent.spirv);
        EXPECT_EQ(got.errors, sent.errors);
        EXPECT_EQ(got.read_files, sent.read_files);
    }
}

TEST(GlslChildWire, ARequestComesBackWhole)
{
    glsl_compile_request sent = {VK_SHADER_STAGE_VERTEX_BIT, {5, 20, 512ull << 20}, "shaders/buf.vert",
                                 "#version 450\nvoid main() {}\n"};
    glsl_compile_request got = {};
    ASSERT_TRUE(decode_glsl_request(encode_glsl_request(sent), &got));
    EXPECT_EQ(got.stage, sent.stage);
    EXPECT_EQ(got.bounds.cpu_seconds, 5u);
    EXPECT_EQ(got.bounds.wall_seconds, 20u);
    EXPECT_EQ(got.bounds.memory_bytes, 512ull << 20);
    EXPECT_EQ(got.file_name, sent.file_name);
    EXPECT_EQ(got.text, sent.text);
}

TEST(GlslChildWire, CutOrPaddedBytesAreRefused)
{
    std::string result = encode_glsl_result({false, {1u, 2u}, {"a: b"}, false});
    std::string request = encode_glsl_request({VK_SHADER_STAGE_FRAGMENT_BIT, {1, 2, 1ull << 20}, "f", "text"});
    glsl_compile_result r = {};
    glsl_compile_request q = {};
    for (size_t cut = 0; cut < result.size(); ++cut)
        EXPECT_FALSE(decode_glsl_result(result.substr(0, cut), &r)) << cut;
    for (size_t cut = 0; cut < request.size(); ++cut)
        EXPECT_FALSE(decode_glsl_request(request.substr(0, cut), &q)) << cut;
    EXPECT_FALSE(decode_glsl_result(result + '\0', &r));
    EXPECT_FALSE(decode_glsl_request(request + '\0', &q));
}

TEST(GlslChildWire, ARequestForAnotherStageIsRefused)
{
    std::string request = encode_glsl_request({VK_SHADER_STAGE_COMPUTE_BIT, {1, 2, 1ull << 20}, "f", "text"});
    glsl_compile_request q = {};
    EXPECT_FALSE(decode_glsl_request(request, &q));
}

TEST(GlslChildWire, AStepCountsAtMostTwoWaitSteps)
{
    EXPECT_EQ(glsl_counted_step_ms(0), 0u);
    EXPECT_EQ(glsl_counted_step_ms(glsl_wait_step_ms), static_cast<uint64_t>(glsl_wait_step_ms));
    EXPECT_EQ(glsl_counted_step_ms(3600 * 1000), 2u * glsl_wait_step_ms);
}
