// Where each shader file comes from, Shadertoy-style recognition, channel
// directives, and the compiler's messages as the program prints them.
#include <gtest/gtest.h>

#include "launcher/glsl_compiler.h"
#include "launcher/shader_sources.h"
#include "vk_utils/vk_spirv_check.h"

namespace {

struct origin_case {
    shader_file_id file;
    bool source_mode;
    source_state source;
    bool spirv, can_compile;
    shader_origin expected;
};

TEST(ShaderOrigin, FollowsTheFolderAndTheBuild)
{
    const origin_case cases[] = {
        // A folder of SPIR-V files reads every file as before, present or not.
        {SHADER_MAIN_FRAG, false, SOURCE_ABSENT, true, true, ORIGIN_SPIRV},
        {SHADER_BUF2_FRAG, false, SOURCE_ABSENT, false, true, ORIGIN_SPIRV},
        {SHADER_MAIN_VERT, false, SOURCE_ABSENT, false, true, ORIGIN_SPIRV},
        // With sources: a source wins over its SPIR-V file.
        {SHADER_MAIN_FRAG, true, SOURCE_REGULAR, true, true, ORIGIN_SOURCE},
        {SHADER_BUF1_FRAG, true, SOURCE_ABSENT, true, true, ORIGIN_SPIRV},
        // Only main.frag is required.
        {SHADER_MAIN_VERT, true, SOURCE_ABSENT, false, true, ORIGIN_BUILTIN},
        {SHADER_BUF_VERT, true, SOURCE_ABSENT, false, true, ORIGIN_BUILTIN},
        {SHADER_BUF0_FRAG, true, SOURCE_ABSENT, false, true, ORIGIN_SKIPPED},
        {SHADER_BUF3_FRAG, true, SOURCE_ABSENT, false, true, ORIGIN_SKIPPED},
        {SHADER_MAIN_FRAG, true, SOURCE_ABSENT, false, true, ORIGIN_MISSING},
        // A build without a compiler reads the SPIR-V file beside a source,
        // and fails when there is none rather than falling back silently.
        {SHADER_MAIN_FRAG, true, SOURCE_REGULAR, true, false, ORIGIN_SPIRV_NO_COMPILER},
        {SHADER_MAIN_FRAG, true, SOURCE_REGULAR, false, false, ORIGIN_MISSING},
        {SHADER_BUF0_FRAG, true, SOURCE_REGULAR, false, false, ORIGIN_MISSING},
        {SHADER_MAIN_VERT, true, SOURCE_REGULAR, false, false, ORIGIN_MISSING},
        // A source that is no regular file (a FIFO, a folder, a link to a
        // device) is named in either mode and by every build: its SPIR-V file
        // is read instead, and without one set-up fails, even where a missing
        // source would have been the built-in shader or a skipped pass.
        {SHADER_MAIN_FRAG, false, SOURCE_NOT_REGULAR, true, true, ORIGIN_SPIRV_NOT_REGULAR},
        {SHADER_MAIN_FRAG, false, SOURCE_NOT_REGULAR, false, true, ORIGIN_NOT_REGULAR},
        {SHADER_MAIN_FRAG, true, SOURCE_NOT_REGULAR, true, true, ORIGIN_SPIRV_NOT_REGULAR},
        {SHADER_MAIN_FRAG, true, SOURCE_NOT_REGULAR, true, false, ORIGIN_SPIRV_NOT_REGULAR},
        {SHADER_MAIN_FRAG, true, SOURCE_NOT_REGULAR, false, true, ORIGIN_NOT_REGULAR},
        {SHADER_MAIN_VERT, true, SOURCE_NOT_REGULAR, false, true, ORIGIN_NOT_REGULAR},
        {SHADER_BUF2_FRAG, true, SOURCE_NOT_REGULAR, false, true, ORIGIN_NOT_REGULAR},
        {SHADER_BUF_VERT, true, SOURCE_NOT_REGULAR, true, false, ORIGIN_SPIRV_NOT_REGULAR},
    };
    for (const origin_case &c : cases)
        EXPECT_EQ(choose_shader_origin(c.file, c.source_mode, c.source, c.spirv, c.can_compile), c.expected)
            << shader_files[c.file].name << " source_mode " << c.source_mode << " source " << c.source
            << " spirv " << c.spirv << " compiler " << c.can_compile;
}

TEST(ShaderOrigin, SlotsMapToTheSevenFiles)
{
    const shader_file_id expected[10] = {SHADER_MAIN_VERT, SHADER_MAIN_FRAG, SHADER_BUF_VERT, SHADER_BUF0_FRAG,
                                         SHADER_BUF_VERT,  SHADER_BUF1_FRAG, SHADER_BUF_VERT, SHADER_BUF2_FRAG,
                                         SHADER_BUF_VERT,  SHADER_BUF3_FRAG};
    for (uint32_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(shader_file_of_slot(slot), expected[slot]) << slot;
    EXPECT_STREQ(shader_files[SHADER_BUF0_FRAG].source_path, "shaders/buf.frag");
    EXPECT_STREQ(shader_files[SHADER_BUF0_FRAG].spirv_path, "shaders/spv/buf.frag.spv");
    EXPECT_STREQ(shader_files[SHADER_BUF2_FRAG].spirv_path, "shaders/spv/buf2.frag.spv");
}

struct style_case {
    const char *text;
    bool shadertoy;
};

TEST(ShadertoyStyle, DefinesMainImageAndNoMain)
{
    const style_case cases[] = {
        {"void mainImage(out vec4 c, in vec2 p) { c = vec4(1); }", true},
        {"void mainImage( out vec4 fragColor, in vec2 fragCoord )\n{\n}\n", true},
        {"void mainImage(out vec4 c, in vec2 p)\n// a comment\n{ }", true},
        // main defined as well: an ordinary source.
        {"void mainImage(out vec4 c, in vec2 p) {}\nvoid main() { mainImage(o, gl_FragCoord.xy); }", false},
        // Names in comments, strings and preprocessor lines do not count.
        {"// void mainImage(out vec4 c, in vec2 p) {}\nvoid main() {}", false},
        {"/* void main() {} */ void mainImage(out vec4 c, in vec2 p) {}", true},
        {"#define X main()\nvoid mainImage(out vec4 c, in vec2 p) {}", true},
        // A prototype is no definition.
        {"void mainImage(out vec4 c, in vec2 p);\nvoid main() {}", false},
        {"void mainImage(out vec4 c, in vec2 p);", false},
        // Longer names are other names.
        {"void mainImage2(out vec4 c, in vec2 p) {}", false},
        {"void my_mainImage(out vec4 c, in vec2 p) {}", false},
        {"void mainImage(out vec4 c, in vec2 p) {}\nvoid main_helper() {}", true},
        {"", false},
    };
    for (const style_case &c : cases)
        EXPECT_EQ(is_shadertoy_source(c.text), c.shadertoy) << c.text;
}

TEST(ChannelDirectives, DefaultToTheTextures)
{
    channel_directives d = parse_channel_directives("void mainImage(out vec4 c, in vec2 p) {}", "f");
    EXPECT_TRUE(d.errors.empty());
    for (uint32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(d.channels[n].kind, CHANNEL_TEXTURE);
        EXPECT_EQ(d.channels[n].index, n);
    }
}

TEST(ChannelDirectives, ReadEveryForm)
{
    channel_directives d = parse_channel_directives("// iChannel0: buf0\n"
                                                    "   //iChannel1:buf3   \n"
                                                    "// iChannel2: texture 4\n"
                                                    "\t// iChannel3 : keyboard\n"
                                                    "// iChannel0 is mentioned here without a colon\n",
                                                    "f");
    ASSERT_TRUE(d.errors.empty()) << d.errors[0];
    EXPECT_TRUE(d.warnings.empty()) << d.warnings[0];
    EXPECT_EQ(d.channels[0].kind, CHANNEL_BUFFER);
    EXPECT_EQ(d.channels[0].index, 0u);
    EXPECT_EQ(d.channels[1].kind, CHANNEL_BUFFER);
    EXPECT_EQ(d.channels[1].index, 3u);
    EXPECT_EQ(d.channels[2].kind, CHANNEL_TEXTURE);
    EXPECT_EQ(d.channels[2].index, 3u);
    EXPECT_EQ(d.channels[3].kind, CHANNEL_KEYBOARD);
}

struct bad_directive {
    const char *text;
    const char *error;
};

TEST(ChannelDirectives, ReportMistakesWithFileAndLine)
{
    const bad_directive cases[] = {
        {"\n// iChannel0: buf4\n", "shaders/main.frag:2: iChannel0: unknown source \"buf4\""},
        {"// iChannel1: texture 0\n", "shaders/main.frag:1: iChannel1: unknown source \"texture 0\""},
        {"// iChannel1: texture5\n", "shaders/main.frag:1: iChannel1: unknown source \"texture5\""},
        {"// iChannel2: BufferA\n", "shaders/main.frag:1: iChannel2: unknown source \"BufferA\""},
        {"a\nb\nc\n// iChannel4: buf0\n", "shaders/main.frag:4: channel directive for iChannel4"},
        {"// iChannel0: buf1\n// iChannel0: buf2\n", "shaders/main.frag:2: iChannel0 is given twice"},
    };
    for (const bad_directive &c : cases) {
        channel_directives d = parse_channel_directives(c.text, "shaders/main.frag");
        ASSERT_EQ(d.errors.size(), 1u) << c.text;
        EXPECT_EQ(d.errors[0].compare(0, strlen(c.error), c.error), 0) << d.errors[0];
    }
}

struct hidden_case {
    const char *text;
    channel_kind kind;  // of iChannel0
    uint32_t index;
};

TEST(ChannelDirectives, CountOnlyOutsideBlockComments)
{
    const hidden_case cases[] = {
        {"/*\n// iChannel0: buf1\n*/\n", CHANNEL_TEXTURE, 0},
        // A bad directive that is commented out is no error either.
        {"/* open\n   // iChannel0: buf9\n*/\n", CHANNEL_TEXTURE, 0},
        {"float x; /* open\n// iChannel0: buf1\n*/\n// iChannel0: buf2\n", CHANNEL_BUFFER, 2},
        {"/* closed */\n// iChannel0: buf1\n", CHANNEL_BUFFER, 1},
        {"/**/\n// iChannel0: buf1\n", CHANNEL_BUFFER, 1},
        {"/*/ still open\n// iChannel0: buf1\n*/\n", CHANNEL_TEXTURE, 0},
        {"/* closed */ /* and open again\n// iChannel0: buf1\n*/\n", CHANNEL_TEXTURE, 0},
        {"/* a\n * b\n */ // iChannel0: buf1\n", CHANNEL_TEXTURE, 0},
        // What opens no block comment.
        {"// a line comment /* opens nothing\n// iChannel0: buf1\n", CHANNEL_BUFFER, 1},
        {"#include \"a/*b.glsl\"\n// iChannel0: buf3\n", CHANNEL_BUFFER, 3},
        {"// iChannel0: keyboard\n// see /* in a line comment\n// iChannel1: buf0\n", CHANNEL_KEYBOARD, 0},
    };
    for (const hidden_case &c : cases) {
        channel_directives d = parse_channel_directives(c.text, "f");
        EXPECT_TRUE(d.errors.empty()) << c.text << ": " << d.errors[0];
        EXPECT_EQ(d.channels[0].kind, c.kind) << c.text;
        EXPECT_EQ(d.channels[0].index, c.index) << c.text;
    }
    // The last case's second line was read as well.
    channel_directives d = parse_channel_directives(cases[10].text, "f");
    EXPECT_EQ(d.channels[1].kind, CHANNEL_BUFFER);
}

struct sampling_case {
    const char *text;
    channel_kind kind;
    uint32_t index;
    channel_filter filter;
    channel_wrap wrap;
    bool vflip;
    bool no_vflip;
};

TEST(ChannelDirectives, ReadKindAndSampling)
{
    const sampling_case cases[] = {
        {"// iChannel0: buf0 nearest clamp\n", CHANNEL_BUFFER, 0, FILTER_NEAREST, WRAP_CLAMP, false, false},
        {"// iChannel0: texture 2 mipmap repeat vflip\n", CHANNEL_TEXTURE, 1, FILTER_MIPMAP, WRAP_REPEAT, true, false},
        {"// iChannel0:   cubemap 1  \n", CHANNEL_CUBEMAP, 0, FILTER_DEFAULT, WRAP_DEFAULT, false, false},
        {"// iChannel0: cubemap 4 linear\n", CHANNEL_CUBEMAP, 3, FILTER_LINEAR, WRAP_DEFAULT, false, false},
        {"// iChannel0: keyboard repeat\n", CHANNEL_KEYBOARD, 0, FILTER_DEFAULT, WRAP_REPEAT, false, false},
        {"// iChannel0: texture 4 vflip clamp\n", CHANNEL_TEXTURE, 3, FILTER_DEFAULT, WRAP_CLAMP, true, false},
        {"// iChannel0: texture 3 novflip\n", CHANNEL_TEXTURE, 2, FILTER_DEFAULT, WRAP_DEFAULT, false, true},
    };
    for (const sampling_case &c : cases) {
        channel_directives d = parse_channel_directives(c.text, "f");
        ASSERT_TRUE(d.errors.empty()) << c.text << ": " << d.errors[0];
        EXPECT_EQ(d.channels[0].kind, c.kind) << c.text;
        EXPECT_EQ(d.channels[0].index, c.index) << c.text;
        EXPECT_EQ(d.channels[0].filter, c.filter) << c.text;
        EXPECT_EQ(d.channels[0].wrap, c.wrap) << c.text;
        EXPECT_EQ(d.channels[0].vflip, c.vflip) << c.text;
        EXPECT_EQ(d.channels[0].no_vflip, c.no_vflip) << c.text;
    }
}

TEST(ChannelDirectives, SamplingMistakesAreErrors)
{
    const bad_directive cases[] = {
        {"// iChannel0: texture 1 nearest linear\n", "f:1: iChannel0: more than one filter (\"linear\")"},
        {"// iChannel0: buf1 clamp repeat\n", "f:1: iChannel0: more than one wrap (\"repeat\")"},
        {"// iChannel0: buf1 vflip vflip\n", "f:1: iChannel0: more than one vflip or novflip (\"vflip\")"},
        {"// iChannel0: texture 1 vflip novflip\n", "f:1: iChannel0: more than one vflip or novflip (\"novflip\")"},
        {"// iChannel0: buf1 smooth\n", "f:1: iChannel0: unknown sampling \"smooth\""},
        {"// iChannel0: cubemap 0\n", "f:1: iChannel0: unknown source \"cubemap 0\""},
        {"// iChannel0: cubemap\n", "f:1: iChannel0: unknown source \"cubemap\""},
        {"// iChannel0: nearest buf1\n", "f:1: iChannel0: unknown source \"nearest buf1\""},
    };
    for (const bad_directive &c : cases) {
        channel_directives d = parse_channel_directives(c.text, "f");
        ASSERT_EQ(d.errors.size(), 1u) << c.text;
        EXPECT_EQ(d.errors[0].compare(0, strlen(c.error), c.error), 0) << d.errors[0];
    }
}

TEST(ChannelDirectives, UnnamedSamplingIsTheKindsOwn)
{
    channel_binding c = {};
    const struct {
        channel_kind kind;
        channel_filter filter;
        channel_wrap wrap;
    } cases[] = {
        {CHANNEL_TEXTURE, FILTER_MIPMAP, WRAP_REPEAT},
        {CHANNEL_BUFFER, FILTER_LINEAR, WRAP_CLAMP},
        {CHANNEL_KEYBOARD, FILTER_NEAREST, WRAP_REPEAT},
        {CHANNEL_CUBEMAP, FILTER_LINEAR, WRAP_CLAMP},
    };
    for (const auto &k : cases) {
        c.kind = k.kind;
        c.filter = FILTER_DEFAULT;
        c.wrap = WRAP_CLAMP;
        channel_binding full = channel_sampling(c);
        EXPECT_EQ(full.filter, k.filter);
        EXPECT_EQ(full.wrap, WRAP_CLAMP);  // named: kept
        c.filter = FILTER_NEAREST;
        c.wrap = WRAP_DEFAULT;
        full = channel_sampling(c);
        EXPECT_EQ(full.filter, FILTER_NEAREST);
        EXPECT_EQ(full.wrap, k.wrap);
    }
}

TEST(ChannelDirectives, AMissingColonIsAWarningAndNoDirective)
{
    struct {
        const char *text;
        const char *warning;  // nullptr: prose, no warning
    } cases[] = {
        {"// iChannel0 buf1\n",
         "shaders/main.frag:1: warning: no colon after iChannel0, so this line is no channel directive "
         "(write \"// iChannel0: buf1\")"},
        {"void f();\n\t//  iChannel2 texture 3 \n",
         "shaders/main.frag:2: warning: no colon after iChannel2, so this line is no channel directive "
         "(write \"// iChannel2: texture 3\")"},
        {"// iChannel1 = keyboard\n",
         "shaders/main.frag:1: warning: no colon after iChannel1, so this line is no channel directive "
         "(write \"// iChannel1: keyboard\")"},
        {"// iChannel3 -> buf0\n",
         "shaders/main.frag:1: warning: no colon after iChannel3, so this line is no channel directive "
         "(write \"// iChannel3: buf0\")"},
        // Warned as it stands, though with the colon it would be an error.
        {"// iChannel0 buf4\n",
         "shaders/main.frag:1: warning: no colon after iChannel0, so this line is no channel directive "
         "(write \"// iChannel0: buf4\")"},
        {"// iChannel0 texture5\n",
         "shaders/main.frag:1: warning: no colon after iChannel0, so this line is no channel directive "
         "(write \"// iChannel0: texture5\")"},
        {"// iChannel0 is mentioned here without a colon\n", nullptr},
        {"// iChannel0 reads the noise texture\n", nullptr},
        {"// iChannel0 buffers the last frame\n", nullptr},
        {"// iChannel0\n", nullptr},
        {"/*\n// iChannel0 buf1\n*/\n", nullptr},
    };
    for (const auto &c : cases) {
        channel_directives d = parse_channel_directives(c.text, "shaders/main.frag");
        EXPECT_TRUE(d.errors.empty()) << c.text << ": " << d.errors[0];
        if (c.warning == nullptr) {
            EXPECT_TRUE(d.warnings.empty()) << c.text << ": " << d.warnings[0];
        } else {
            ASSERT_EQ(d.warnings.size(), 1u) << c.text;
            EXPECT_EQ(d.warnings[0], c.warning);
        }
        // Not read: iChannel0 stays the first texture.
        EXPECT_EQ(d.channels[0].kind, CHANNEL_TEXTURE) << c.text;
        EXPECT_EQ(d.channels[0].index, 0u) << c.text;
    }
}

TEST(ContentHash, DependsOnTextAndSalt)
{
    EXPECT_EQ(content_hash("abc", 3, 1), content_hash("abc", 3, 1));
    EXPECT_NE(content_hash("abc", 3, 1), content_hash("abd", 3, 1));
    EXPECT_NE(content_hash("abc", 3, 1), content_hash("abc", 3, 16));
    EXPECT_NE(content_hash("abc", 3), content_hash("abc ", 4));
}

// The compiler: real glslang, no device.
std::vector<std::string> compile_errors(const std::string &text, const char *name, bool shadertoy)
{
    std::string wrapped = text;
    if (shadertoy)
        wrapped = wrap_shadertoy_source(text, parse_channel_directives(text, name), true);
    glsl_compile_result r = compile_glsl(wrapped, name, VK_SHADER_STAGE_FRAGMENT_BIT);
    if (r.ok) {
        vk_spirv_facts facts = vk_check_spirv(r.spirv.data(), r.spirv.size() * 4, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr);
        EXPECT_TRUE(vk_spirv_usable(&facts)) << facts.problem;
    }
    for (const std::string &e : r.errors)
        printf("  %s\n", e.c_str());
    return r.errors;
}

TEST(GlslCompiler, FindsTheBuiltInHeadersFromAnyFolder)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    EXPECT_TRUE(compile_errors("#version 450\n#include \"launcher.glsl\"\nlayout(location = 0) out vec4 c;\n"
                               "void main() { c = vec4(u.time) + texture(iBuffer[2], pixel_coord()); }\n",
                               "/nowhere/at/all/x.frag", false)
                    .empty());
    EXPECT_TRUE(compile_errors("void mainImage(out vec4 c, in vec2 p) { c = vec4(p / iResolution.xy, iTime, 1.0)"
                               " + texture(iChannel1, p) + iMouse + iDate + vec4(iChannelResolution[2], 1.0)"
                               " * float(iFrame) * iTimeDelta; }\n",
                               "shaders/main.frag", true)
                    .empty());
}

// The seam for a source that declares a Shadertoy name itself: with
// LAUNCHER_OWN_<name> defined, the header neither declares nor sets it, and
// the source's own declaration compiles; without, it is a redefinition.
TEST(GlslCompiler, AnOwnedNameIsLeftToTheSource)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    const struct {
        const char *name;
        const char *declaration;
    } cases[] = {
        {"iResolution", "vec3 iResolution = vec3(8.0);"},
        {"iTime", "float iTime = 2.0;"},
        {"iTimeDelta", "float iTimeDelta = 0.5;"},
        {"iFrame", "int iFrame = 3;"},
        {"iFrameRate", "float iFrameRate = 30.0;"},
        {"iDate", "vec4 iDate = vec4(0.0);"},
        {"iMouse", "vec4 iMouse = vec4(1.0);"},
        {"iChannelResolution", "vec3 iChannelResolution[4];"},
        {"iChannelTime", "float iChannelTime[4];"},
        {"iSampleRate", "const float iSampleRate = 48000.0;"},
        {"iChannel0", "layout(binding = 9) uniform sampler2D iChannel0;"},
        {"iChannel3", "layout(binding = 12) uniform sampler2D iChannel3;"},
    };
    for (const auto &c : cases) {
        std::string source = std::string(c.declaration) + "\nvoid mainImage(out vec4 o, in vec2 p) { o = vec4(" +
                             (strncmp(c.name, "iChannel", 8) == 0 && c.name[8] >= '0' && c.name[8] <= '9'
                                  ? std::string("texture(") + c.name + ", p)"
                                  : std::string("float(") + c.name + (strchr(c.declaration, '[') ? "[1]" : "") +
                                        (strstr(c.declaration, "vec") ? ".x" : "") + ")") +
                             "); }\n";
        std::string head = "#version 450\n#define LAUNCHER_IMAGE_PASS\n";
        std::string tail = "#include \"shadertoy.glsl\"\n#line 1\n" + source;
        glsl_compile_result owned = compile_glsl(head + "#define LAUNCHER_OWN_" + c.name + "\n" + tail,
                                                 "shaders/main.frag", VK_SHADER_STAGE_FRAGMENT_BIT);
        EXPECT_TRUE(owned.ok) << c.name << ": " << (owned.errors.empty() ? "" : owned.errors[0]);
        glsl_compile_result clash = compile_glsl(head + tail, "shaders/main.frag", VK_SHADER_STAGE_FRAGMENT_BIT);
        EXPECT_FALSE(clash.ok) << c.name;
    }
}

TEST(GlslCompiler, ReportsEveryErrorAsFileLineMessage)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    std::vector<std::string> errors = compile_errors(
        "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() {\n  c = vec4(x);\n  c += y;\n}\n",
        "shaders/buf2.frag", false);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("shaders/buf2.frag:4: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("'x'"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1].rfind("shaders/buf2.frag:5: ", 0), 0u) << errors[1];
}

TEST(GlslCompiler, ShadertoyErrorsKeepTheSourcesLineNumbers)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    std::vector<std::string> errors = compile_errors(
        "// iChannel0: buf1\nvoid mainImage(out vec4 c, in vec2 p)\n{\n    c = vec4(undefined_name);\n}\n",
        "shaders/main.frag", true);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("shaders/main.frag:4: ", 0), 0u) << errors[0];
}

TEST(GlslCompiler, AMissingEntryPointNamesTheFile)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    std::vector<std::string> errors = compile_errors("#version 450\nvoid helper() {}\n", "shaders/main.frag", false);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("shaders/main.frag", 0), 0u) << errors[0];
}

}  // namespace

// Source files are read only when they are regular files of a sane size: a
// FIFO would block the read, a directory has no text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "launcher/text_file.h"

namespace {

struct scratch_dir {
    std::string path;
    scratch_dir()
    {
        char pattern[] = "/tmp/shader-sources-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~scratch_dir() { std::system(("rm -rf " + path).c_str()); }
    std::string file(const char *name) const { return path + "/" + name; }
};

TEST(TextFile, RefusesWhatIsNoSmallRegularFile)
{
    scratch_dir dir;
    FILE *f = fopen(dir.file("good.frag").c_str(), "wb");
    fputs("void main() {}\n", f);
    fclose(f);
    mkdir(dir.file("folder.frag").c_str(), 0700);
    mkfifo(dir.file("fifo.frag").c_str(), 0600);
    f = fopen(dir.file("huge.frag").c_str(), "wb");
    fseek(f, max_text_file_bytes, SEEK_SET);
    fputc('x', f);
    fclose(f);

    struct {
        const char *name;
        const char *problem;
    } cases[] = {
        {"good.frag", nullptr},
        {"missing.frag", "does not exist"},
        {"folder.frag", "is not a regular file"},
        {"fifo.frag", "is not a regular file"},
        {"huge.frag", "is too large"},
    };
    for (const auto &c : cases) {
        std::string text = "left over";
        const char *problem = read_text_file(dir.file(c.name).c_str(), &text);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, nullptr) << c.name;
            EXPECT_EQ(text, "void main() {}\n");
        } else {
            ASSERT_NE(problem, nullptr) << c.name;
            EXPECT_STREQ(problem, c.problem) << c.name;
            EXPECT_TRUE(text.empty()) << c.name;
        }
        // A fingerprint never opens what it would not read.
        EXPECT_EQ(file_fingerprint(dir.file(c.name).c_str()) != 0, c.problem == nullptr || c.name[0] == 'h')
            << c.name;
    }
}

TEST(ShadertoyStyle, SurvivesHostileText)
{
    // Unterminated comments, strings and parameter lists, and binary noise.
    const char *cases[] = {"/* void mainImage(", "\"void mainImage(out vec4 c, in vec2 p) {}",
                           "void mainImage(((((", "void main", "mainImage", "#", "//",
                           "\x01\xff\x80 mainImage ( ) {"};
    for (const char *text : cases) {
        is_shadertoy_source(text);
        channel_directives d = parse_channel_directives(text, "f");
        EXPECT_TRUE(d.errors.empty()) << text;
    }
    std::string noise;
    for (int i = 0; i < 4096; ++i)
        noise += static_cast<char>((i * 7919) % 251 + 1);
    is_shadertoy_source(noise);
    parse_channel_directives(noise, "f");
    compiler_message_lines(noise);
    // A source of the largest size made of lists that are never closed: each
    // name once scanned the rest of the text again, for minutes.
    std::string open_lists;
    while (open_lists.size() < static_cast<size_t>(max_text_file_bytes))
        open_lists += "mainImage(";
    EXPECT_FALSE(is_shadertoy_source(open_lists));
}

void write_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

// Files of the folder may be included, within bounds: a header that
// includes itself, or a fan of headers each including the next twice, ends
// in an error instead of growing the text without end.
TEST(GlslCompiler, LocalIncludesAreReadWithinBounds)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    scratch_dir dir;
    write_file(dir.file("colour.glsl"), "const vec4 colour = vec4(1.0);\n");
    write_file(dir.file("self.glsl"), "#include \"self.glsl\"\n");
    for (int n = 0; n < 40; ++n)
        write_file(dir.file(("fan" + std::to_string(n) + ".glsl").c_str()),
                   "#include \"fan" + std::to_string(n + 1) + ".glsl\"\n#include \"fan" + std::to_string(n + 1) +
                       ".glsl\"\n// " + std::string(200, 'x') + "\n");
    write_file(dir.file("fan40.glsl"), "\n");

    struct {
        const char *header;
        bool ok;
    } cases[] = {{"colour.glsl", true}, {"self.glsl", false}, {"fan0.glsl", false}};
    for (const auto &c : cases) {
        std::string text = std::string("#version 450\n#include \"") + c.header +
                           "\"\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(0.5); }\n";
        std::string name = dir.file("main.frag");
        glsl_compile_result r = compile_glsl(text, name.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT);
        EXPECT_EQ(r.ok, c.ok) << c.header;
        EXPECT_TRUE(r.read_files) << c.header;
        if (!c.ok) {
            ASSERT_FALSE(r.errors.empty()) << c.header;
            EXPECT_NE(r.errors[0].find("include"), std::string::npos) << r.errors[0];
        }
    }
    // Built-in headers alone read no file: such code may be kept by its text.
    glsl_compile_result builtin = compile_glsl("#version 450\n#include \"launcher.glsl\"\n"
                                               "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(u.time); }\n",
                                               dir.file("main.frag").c_str(), VK_SHADER_STAGE_FRAGMENT_BIT);
    EXPECT_TRUE(builtin.ok);
    EXPECT_FALSE(builtin.read_files);
}

// A quoted or angled include reads only a file inside the folder of the
// source, links resolved; everything else is one error naming the include
// at its line, and nothing of the file outside reaches the compiler.
TEST(GlslCompiler, IncludesStayInsideTheShaderFolder)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    scratch_dir dir;
    std::string shaders = dir.file("shaders");
    mkdir(shaders.c_str(), 0700);
    mkdir((shaders + "/sub").c_str(), 0700);
    mkdir(dir.file("outlib").c_str(), 0700);
    // Every file outside compiles: only the refusal can make an include fail.
    const char *colour = "const vec4 colour = vec4(1.0);\n";
    write_file(dir.file("outside.glsl"), colour);
    write_file(dir.file("outlib/common.glsl"), colour);
    write_file(shaders + "/colour.glsl", colour);
    write_file(shaders + "/sub/inner.glsl", "#include \"../colour.glsl\"\n");
    write_file(shaders + "/sub/escape.glsl", "#include \"../../outside.glsl\"\n");
    ASSERT_EQ(symlink("colour.glsl", (shaders + "/alias.glsl").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("outside.glsl").c_str(), (shaders + "/secret.glsl").c_str()), 0);
    ASSERT_EQ(symlink("../outlib", (shaders + "/lib").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (shaders + "/zero.glsl").c_str()), 0);
    std::string main_frag = shaders + "/main.frag";
    std::string out = ": outside the shader folder";
    std::string link = out + " (a symbolic link leads out of it)";

    struct {
        std::string include;  // as written after #include
        std::string error;    // "" when it compiles
    } cases[] = {
        {"\"colour.glsl\"", ""},
        {"\"sub/inner.glsl\"", ""},
        {"\"alias.glsl\"", ""},
        {"\"../shaders/colour.glsl\"", ""},
        {"<colour.glsl>", ""},
        {"\"../outside.glsl\"", main_frag + ":2: #include \"../outside.glsl\"" + out},
        {"<../outside.glsl>", main_frag + ":2: #include <../outside.glsl>" + out},
        {"\"../../../../../../../../../etc/passwd\"",
         main_frag + ":2: #include \"../../../../../../../../../etc/passwd\"" + out},
        {"\"" + dir.file("outside.glsl") + "\"",
         main_frag + ":2: #include \"" + dir.file("outside.glsl") + "\"" + out + " (an absolute path)"},
        {"\"" + shaders + "/colour.glsl\"",
         main_frag + ":2: #include \"" + shaders + "/colour.glsl\"" + out + " (an absolute path)"},
        {"\"secret.glsl\"", main_frag + ":2: #include \"secret.glsl\"" + link},
        {"\"lib/common.glsl\"", main_frag + ":2: #include \"lib/common.glsl\"" + link},
        {"\"zero.glsl\"", main_frag + ":2: #include \"zero.glsl\"" + link},
        // Nested: the header that includes it, at its line.
        {"\"sub/escape.glsl\"", shaders + "/sub/escape.glsl:1: #include \"../../outside.glsl\"" + out},
    };
    for (const auto &c : cases) {
        std::string text = "#version 450\n#include " + c.include +
                           "\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(0.5); }\n";
        glsl_compile_result r = compile_glsl(text, main_frag.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok) << c.include << ": " << (r.errors.empty() ? "" : r.errors[0]);
            continue;
        }
        EXPECT_FALSE(r.ok) << c.include;
        ASSERT_EQ(r.errors.size(), 1u) << c.include << ": " << (r.errors.empty() ? "" : r.errors[0]);
        EXPECT_EQ(r.errors[0], c.error);
    }
}

}  // namespace
