// compile_glsl_source in this process: Shadertoy-style or plain decided
// after preprocessing, the own names handed to the header, Common in front
// once, and errors at the lines of the files they are in.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "launcher/glsl_compiler.h"
#include "launcher/shader_sources.h"
#include "launcher/text_file.h"

namespace {

struct folder {
    std::string path;
    folder()
    {
        char pattern[] = "/tmp/glsl-source-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~folder()
    {
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << command;
    }
    void write(const char *name, const std::string &text) const
    {
        FILE *f = fopen((path + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
};

glsl_compile_result compile(const folder &dir, const std::string &text, bool common)
{
    std::string name = dir.path + "/main.frag";
    channel_directives directives = parse_channel_directives(text, name.c_str());
    glsl_source_request request = {};
    request.file_name = name.c_str();
    request.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    request.maybe_shadertoy = true;
    request.directives = &directives;
    request.image_pass = true;
    request.common = common;
    glsl_compile_result r = compile_glsl_source(text, request);
    for (const std::string &e : r.errors)
        printf("  %s\n", e.c_str());
    return r;
}

TEST(GlslSource, ShadertoyOrPlainAfterPreprocessing)
{
    struct row {
        const char *text;
        bool shadertoy;
    } rows[] = {
        {"#define Main void mainImage(out vec4 Q, vec2 U)\nMain { Q = vec4(1.0); }\n", true},
        {"#define Main void mainImage(out vec4 Q, \\\n  vec2 U)\nMain { Q = vec4(1.0); }\n", true},
        {"#version 450\nlayout(location = 0) out vec4 color;\n#if 0\nvoid mainImage(out vec4 c, vec2 p) {}\n#endif\n"
         "#define ENTRY main\nvoid ENTRY() { color = vec4(1.0); }\n",
         false},
        {"float sample(float sample) { return sample; }\n"
         "void mainImage(out vec4 c, vec2 p) { c = vec4(sample(0.5)); }\n",
         true},
        // The header is put in front once, whatever the source includes.
        {"#include \"shadertoy.glsl\"\n#include \"shadertoy.glsl\"\n"
         "void mainImage(out vec4 c, vec2 p) { c = vec4(iTime); }\n",
         true},
        {"precision highp float;\nfloat f(mediump float x);\nfloat f(highp float x) { return x; }\n"
         "void mainImage(out vec4 c, vec2 p) { c = vec4(f(0.5)); }\n",
         true},
    };
    folder dir;
    for (const row &r : rows) {
        glsl_compile_result result = compile(dir, r.text, false);
        EXPECT_TRUE(result.ok) << r.text;
        EXPECT_EQ(result.shadertoy, r.shadertoy) << r.text;
    }
}

TEST(GlslSource, CommonComesOnceAndErrorsNameTheirFile)
{
    folder dir;
    dir.write("common.glsl", "// shared\nvec4 shade() { return vec4(0.5); }\n");
    EXPECT_TRUE(compile(dir, "#include \"common.glsl\"\nvoid mainImage(out vec4 c, vec2 p) { c = shade(); }\n", true)
                    .ok);
    dir.write("common.glsl", "// shared\n\nfloat broken() { return missing_a; }\n");
    glsl_compile_result r =
        compile(dir, "void mainImage(out vec4 c, vec2 p)\n{\n    c = vec4(missing_b);\n}\n", true);
    ASSERT_FALSE(r.ok);
    bool in_common = false, in_main = false;
    for (const std::string &e : r.errors) {
        in_common = in_common || (e.find("common.glsl:3: ") != std::string::npos &&
                                  e.find("missing_a") != std::string::npos);
        in_main = in_main || (e.find("main.frag:3: ") != std::string::npos && e.find("missing_b") != std::string::npos);
    }
    EXPECT_TRUE(in_common);
    EXPECT_TRUE(in_main);
}

// What a compile included is what a reload watches and what keeps its
// cached code valid: a Shadertoy-style source's includes are read before it
// is wrapped, and Common read once is recorded once, with its text's
// fingerprint; a missing file counts too, with 0.
TEST(GlslSource, TheFilesIncludedAreRecordedWithTheirFingerprints)
{
    folder dir;
    const std::string paint = "const vec4 paint = vec4(0.5);\n", common = "vec4 shade() { return vec4(0.25); }\n";
    dir.write("paint.glsl", paint);
    dir.write("common.glsl", common);
    struct row {
        const char *text;
        bool common;
        bool ok;
        std::vector<std::pair<std::string, uint64_t>> included;
    } rows[] = {
        {"#include \"paint.glsl\"\nvoid mainImage(out vec4 c, vec2 p) { c = paint; }\n", false, true,
         {{dir.path + "/paint.glsl", text_fingerprint(paint)}}},
        {"#include \"missing.glsl\"\nvoid mainImage(out vec4 c, vec2 p) { c = vec4(1.0); }\n", false, false,
         {{dir.path + "/missing.glsl", 0}}},
        {"#include \"common.glsl\"\nvoid mainImage(out vec4 c, vec2 p) { c = shade(); }\n", true, true,
         {{dir.path + "/common.glsl", text_fingerprint(common)}}},
        {"#version 450\n#include \"paint.glsl\"\nlayout(location = 0) out vec4 c;\nvoid main() { c = paint; }\n", false,
         true, {{dir.path + "/paint.glsl", text_fingerprint(paint)}}},
    };
    for (const row &r : rows) {
        glsl_compile_result result = compile(dir, r.text, r.common);
        EXPECT_EQ(result.ok, r.ok) << r.text;
        EXPECT_EQ(result.included, r.included) << r.text;
    }
}

TEST(GlslSource, TheHeaderHearsOfTheSourcesOwnNames)
{
    channel_directives directives = parse_channel_directives("", "x");
    std::string wrapped = wrap_shadertoy_source("float iSampleRate;\n", directives, true, {"KEY_LEFT", "iSampleRate"});
    size_t own = wrapped.find("#define LAUNCHER_OWN_KEY_LEFT\n#define LAUNCHER_OWN_iSampleRate\n");
    ASSERT_NE(own, std::string::npos) << wrapped;
    EXPECT_LT(own, wrapped.find("#include \"shadertoy.glsl\""));
}

}  // namespace
