// The bytes between a bounded compile and its child: what goes in comes out,
// and anything short or long by a byte is refused.
#include <gtest/gtest.h>

#include "launcher/glsl_child_wire.h"

namespace {

// A text alone, as compile_glsl_bounded sends it.
glsl_compile_request plain_request(VkShaderStageFlagBits stage, glsl_compile_bounds bounds, const char *file_name,
                                   const char *text)
{
    glsl_compile_request out = {};
    out.stage = stage;
    out.bounds = bounds;
    out.file_name = file_name;
    out.text = text;
    return out;
}

}  // namespace

TEST(GlslChildWire, AResultComesBackWhole)
{
    const glsl_compile_result cases[] = {
        {true, {0x07230203u, 0x00010000u, 0u, 5u}, {}, true,
         {{"shaders/lib/a.glsl", 0x0123456789abcdefull}, {"shaders/b.glsl", 0}}, true,
         {"shaders/main.frag:2: warning: w"}},
        {false, {}, {"shaders/main.frag:3: 'x' : undeclared identifier", "", std::string("nul\0inside", 10)}, false,
         {}, false, {}},
        {},
    };
    for (const glsl_compile_result &sent : cases) {
        glsl_compile_result got = {};
        ASSERT_TRUE(decode_glsl_result(encode_glsl_result(sent), &got));
        EXPECT_EQ(got.ok, sent.ok);
        EXPECT_EQ(got.spirv, sent.spirv);
        EXPECT_EQ(got.errors, sent.errors);
        EXPECT_EQ(got.read_files, sent.read_files);
        EXPECT_EQ(got.included, sent.included);
        EXPECT_EQ(got.shadertoy, sent.shadertoy);
        EXPECT_EQ(got.warnings, sent.warnings);
    }
}

TEST(GlslChildWire, ARequestComesBackWhole)
{
    glsl_compile_request sent =
        plain_request(VK_SHADER_STAGE_VERTEX_BIT, {5, 20, 512ull << 20}, "shaders/buf.vert", "#version 450\nvoid main() {}\n");
    glsl_compile_request got = {};
    ASSERT_TRUE(decode_glsl_request(encode_glsl_request(sent), &got));
    EXPECT_EQ(got.stage, sent.stage);
    EXPECT_EQ(got.bounds.cpu_seconds, 5u);
    EXPECT_EQ(got.bounds.wall_seconds, 20u);
    EXPECT_EQ(got.bounds.memory_bytes, 512ull << 20);
    EXPECT_EQ(got.file_name, sent.file_name);
    EXPECT_EQ(got.text, sent.text);
    EXPECT_FALSE(got.source);
    EXPECT_FALSE(got.has_directives);
}

namespace {

// A Shadertoy-style source request with every channel field set apart from
// its default, and a directive's error and warning.
glsl_compile_request source_request()
{
    glsl_compile_request out = {};
    out.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    out.bounds = {5, 20, 512ull << 20};
    out.file_name = "shaders/main.frag";
    out.text = "// iChannel1: cubemap 2\nvoid mainImage(out vec4 o, vec2 u) { o = vec4(0.); }\n";
    out.source = true;
    out.maybe_shadertoy = true;
    out.image_pass = true;
    out.common = true;
    out.has_directives = true;
    default_channels(out.directives.channels);
    out.directives.channels[0] = {CHANNEL_BUFFER, 3, FILTER_NEAREST, WRAP_REPEAT, true, false};
    out.directives.channels[1] = {CHANNEL_CUBEMAP, 1, FILTER_MIPMAP, WRAP_CLAMP, false, false};
    out.directives.channels[2] = {CHANNEL_KEYBOARD, 0, FILTER_DEFAULT, WRAP_DEFAULT, false, false};
    out.directives.channels[3] = {CHANNEL_TEXTURE, 2, FILTER_LINEAR, WRAP_DEFAULT, false, true};
    out.directives.errors = {"shaders/main.frag:4: error e"};
    out.directives.warnings = {"shaders/main.frag:5: warning: w", ""};
    return out;
}

void expect_same_channel(const channel_binding &got, const channel_binding &sent)
{
    EXPECT_EQ(got.kind, sent.kind);
    EXPECT_EQ(got.index, sent.index);
    EXPECT_EQ(got.filter, sent.filter);
    EXPECT_EQ(got.wrap, sent.wrap);
    EXPECT_EQ(got.vflip, sent.vflip);
    EXPECT_EQ(got.no_vflip, sent.no_vflip);
}

}  // namespace

TEST(GlslChildWire, ASourceRequestComesBackWhole)
{
    glsl_compile_request plain = source_request();
    plain.maybe_shadertoy = false;
    plain.image_pass = false;
    plain.common = false;
    plain.has_directives = false;
    plain.directives = {};
    for (const glsl_compile_request &sent : {source_request(), plain}) {
        glsl_compile_request got = {};
        ASSERT_TRUE(decode_glsl_request(encode_glsl_request(sent), &got));
        EXPECT_EQ(got.source, sent.source);
        EXPECT_EQ(got.maybe_shadertoy, sent.maybe_shadertoy);
        EXPECT_EQ(got.image_pass, sent.image_pass);
        EXPECT_EQ(got.common, sent.common);
        EXPECT_EQ(got.has_directives, sent.has_directives);
        for (int n = 0; n < 4; ++n)
            expect_same_channel(got.directives.channels[n], sent.directives.channels[n]);
        EXPECT_EQ(got.directives.errors, sent.directives.errors);
        EXPECT_EQ(got.directives.warnings, sent.directives.warnings);
        EXPECT_EQ(got.text, sent.text);

        glsl_source_request request = glsl_source_request_of(got);
        EXPECT_STREQ(request.file_name, "shaders/main.frag");
        EXPECT_EQ(request.stage, VK_SHADER_STAGE_FRAGMENT_BIT);
        EXPECT_EQ(request.maybe_shadertoy, sent.maybe_shadertoy);
        EXPECT_EQ(request.image_pass, sent.image_pass);
        EXPECT_EQ(request.common, sent.common);
        EXPECT_EQ(request.directives, sent.has_directives ? &got.directives : nullptr);
    }
}

TEST(GlslChildWire, ASourceRequestWithAnUnknownChannelIsRefused)
{
    struct bad_case {
        const char *name;
        void (*spoil)(glsl_compile_request *);
    };
    const bad_case cases[] = {
        {"kind", [](glsl_compile_request *r) { r->directives.channels[2].kind = static_cast<channel_kind>(4); }},
        {"index", [](glsl_compile_request *r) { r->directives.channels[1].index = 4; }},
        {"filter", [](glsl_compile_request *r) { r->directives.channels[0].filter = static_cast<channel_filter>(4); }},
        {"wrap", [](glsl_compile_request *r) { r->directives.channels[3].wrap = static_cast<channel_wrap>(3); }},
    };
    for (const bad_case &c : cases) {
        glsl_compile_request sent = source_request();
        c.spoil(&sent);
        glsl_compile_request got = {};
        EXPECT_FALSE(decode_glsl_request(encode_glsl_request(sent), &got)) << c.name;
    }
}

TEST(GlslChildWire, CutOrPaddedBytesAreRefused)
{
    std::string result =
        encode_glsl_result({false, {1u, 2u}, {"a: b"}, false, {{"b.glsl", 7}}, true, {"c: warning: d"}});
    std::string request = encode_glsl_request(plain_request(VK_SHADER_STAGE_FRAGMENT_BIT, {1, 2, 1ull << 20}, "f", "text"));
    glsl_compile_result r = {};
    glsl_compile_request q = {};
    for (size_t cut = 0; cut < result.size(); ++cut)
        EXPECT_FALSE(decode_glsl_result(result.substr(0, cut), &r)) << cut;
    for (size_t cut = 0; cut < request.size(); ++cut)
        EXPECT_FALSE(decode_glsl_request(request.substr(0, cut), &q)) << cut;
    EXPECT_FALSE(decode_glsl_result(result + '\0', &r));
    EXPECT_FALSE(decode_glsl_request(request + '\0', &q));
    std::string source = encode_glsl_request(source_request());
    for (size_t cut = 0; cut < source.size(); ++cut)
        EXPECT_FALSE(decode_glsl_request(source.substr(0, cut), &q)) << cut;
    EXPECT_FALSE(decode_glsl_request(source + '\0', &q));
}

TEST(GlslChildWire, ARequestForAnotherStageIsRefused)
{
    std::string request = encode_glsl_request(plain_request(VK_SHADER_STAGE_COMPUTE_BIT, {1, 2, 1ull << 20}, "f", "text"));
    glsl_compile_request q = {};
    EXPECT_FALSE(decode_glsl_request(request, &q));
}

TEST(GlslChildWire, AStepCountsAtMostTwoWaitSteps)
{
    EXPECT_EQ(glsl_counted_step_ms(0), 0u);
    EXPECT_EQ(glsl_counted_step_ms(glsl_wait_step_ms), static_cast<uint64_t>(glsl_wait_step_ms));
    EXPECT_EQ(glsl_counted_step_ms(3600 * 1000), 2u * glsl_wait_step_ms);
}
