// The scan of a preprocessed Shadertoy-style source: mainImage and main at
// global scope only, the names it declares itself, and the rewrites of
// GLSL ES habits (which keep every newline where it was).
#include "launcher/shadertoy_scan.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

shadertoy_scan scan(const std::string &text)
{
    return scan_shadertoy_source(text, shadertoy_uniform_names(), "f.frag");
}

bool has(const std::vector<std::string> &names, const char *name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

size_t newlines(const std::string &text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ShadertoyScan, MainImageAndMainCountOnlyAsGlobalDefinitions)
{
    struct row {
        const char *text;
        bool main_image, main;
    } rows[] = {
        {"void mainImage(out vec4 c, in vec2 p) { c = vec4(1); }", true, false},
        {"void mainImage(out vec4 c, in vec2 p);", false, false},                  // a prototype only
        {"void f() { mainImage(c, p); }", false, false},                           // a call
        {"void main() {}\nvoid mainImage(out vec4 c, vec2 p) {}", true, true},
        {"struct S { float mainImage; };", false, false},                          // a member
        {"float x = mainImage(1.0);", false, false},                               // an initialiser
        {"#line 4 \"a.glsl\"\nvoid mainImage(out vec4 c, vec2 p)\n{\n}\n", true, false},
        {"layout(location = 0) out vec4 c;\nvoid main() { c = vec4(0); }", false, true},
    };
    for (const row &r : rows) {
        shadertoy_scan s = scan(r.text);
        EXPECT_EQ(s.defines_main_image, r.main_image) << r.text;
        EXPECT_EQ(s.defines_main, r.main) << r.text;
    }
}

TEST(ShadertoyScan, OwnNamesAreTheGlobalDeclarationsOnly)
{
    shadertoy_scan s = scan(
        "const int KEY_LEFT = 37, KEY_UP = 38;\n"
        "bool key_down(int k) { float local = 1.0; return k > 0; }\n"
        "float iTime;\n"
        "vec3 palette[3] = vec3[3](vec3(0), vec3(1), vec3(2));\n"
        "struct Ray { vec3 o; vec3 d; } camera;\n"
        "float helper(float x);\n"
        "void mainImage(out vec4 c, vec2 u) { vec2 iResolution = u; c = vec4(iResolution, 0, 1); }\n");
    std::vector<std::string> expected = {"KEY_LEFT", "KEY_UP", "Ray",    "camera",   "helper",
                                         "iTime",    "key_down", "mainImage", "palette"};
    EXPECT_EQ(s.own_names, expected);
    EXPECT_FALSE(has(s.own_names, "local"));
    EXPECT_FALSE(has(s.own_names, "iResolution"));  // a local of mainImage
    EXPECT_FALSE(has(s.own_names, "o"));
}

TEST(ShadertoyScan, EsWordsAreRenamedAndPrecisionGoes)
{
    const char *text =
        "precision highp float;\n"
        "float f(highp float x) { return x; }\n"
        "float f(mediump float x);\n"
        "void mainImage(out vec4 c, vec2 p)\n"
        "{\n"
        "    precision lowp int;\n"
        "    float sample = 0.5, buffer = 1.0;\n"
        "    c = vec4(sample * buffer);\n"
        "}\n";
    shadertoy_scan s = scan(text);
    EXPECT_EQ(newlines(s.text), newlines(text));
    EXPECT_EQ(s.text.find("precision"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("highp"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("mediump"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("float launcher_es_sample = 0.5, launcher_es_buffer = 1.0;"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("vec4(launcher_es_sample * launcher_es_buffer)"), std::string::npos) << s.text;
    // A name that only contains such a word stays.
    EXPECT_NE(scan("float samples = 1.0;").text.find("float samples"), std::string::npos);
}

TEST(ShadertoyScan, LooseUniformsBecomeZeroGlobalsOrTheHeadersOwn)
{
    const char *text =
        "uniform vec3 iResolution;\n"
        "uniform float level, gain = 2.0;\n"
        "uniform sampler2D iChannel0;\n"
        "uniform Block { float x; } block;\n"
        "void mainImage(out vec4 c, vec2 p) { c = vec4(level + gain); }\n";
    shadertoy_scan s = scan(text);
    EXPECT_EQ(newlines(s.text), newlines(text));
    EXPECT_EQ(s.text.find("iResolution"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("iChannel0"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("float level = float(0); float gain = 2.0 ;"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("uniform Block"), std::string::npos) << s.text;  // a block is left to the compiler
    EXPECT_TRUE(s.errors.empty());
    ASSERT_EQ(s.warnings.size(), 2u);
    EXPECT_EQ(s.warnings[0], "f.frag:2: warning: uniform float level is no uniform of Shadertoy's; it is a global "
                             "that stays zero");
    EXPECT_TRUE(has(s.own_names, "level"));
    EXPECT_FALSE(has(s.own_names, "iResolution"));
}

TEST(ShadertoyScan, LooseUniformsThatCannotBeCarriedOverAreNamedWithTheirLine)
{
    shadertoy_scan s = scan("#line 1 \"shaders/common.glsl\"\n\nuniform sampler2D noise;\nuniform float w[4];\n");
    ASSERT_EQ(s.errors.size(), 2u);
    EXPECT_EQ(s.errors[0].rfind("shaders/common.glsl:2: uniform sampler2D noise: ", 0), 0u) << s.errors[0];
    EXPECT_EQ(s.errors[1].rfind("shaders/common.glsl:3: uniform float w[...]: ", 0), 0u) << s.errors[1];
}

TEST(ShadertoyScan, HostileTextsEndWithoutError)
{
    // Unbalanced groups, stray braces, a lone "uniform", deep nesting.
    std::string deep(100000, '(');
    for (const std::string &text :
         {std::string("void mainImage( {"), std::string("}}}} uniform"), std::string("uniform ;"),
          std::string("uniform float"), deep, std::string(100000, '{'), std::string("#line 99999999999999999999\nx"),
          std::string("struct { } ; , , = ;")})
        scan(text);
}

TEST(ShadertoyScan, EsPrefixLeavesMessages)
{
    EXPECT_EQ(without_es_prefix("f.frag:3: 'launcher_es_sample' : undeclared identifier"),
              "f.frag:3: 'sample' : undeclared identifier");
}

}  // namespace
