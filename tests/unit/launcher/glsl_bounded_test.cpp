// The bounded compile: the same result as the compile in this process for
// sources that compile or fail today, and a named failure for one past its
// bounds or stopped by its hook.
#include <gtest/gtest.h>

#include <string>

#include "launcher/glsl_compiler.h"

namespace {

// Forty levels of macros that each use the one below twice: 2^40 tokens.
std::string macro_bomb()
{
    std::string text = "#version 450\nlayout(location = 0) out vec4 color;\n#define M0 1.0 +\n";
    for (int n = 1; n <= 40; ++n)
        text += "#define M" + std::to_string(n) + " M" + std::to_string(n - 1) + " M" + std::to_string(n - 1) + "\n";
    return text + "void main() { color = vec4(M40 0.0); }\n";
}

void expect_same(const std::string &text, const char *name)
{
    glsl_compile_result here = compile_glsl(text, name, VK_SHADER_STAGE_FRAGMENT_BIT);
    glsl_compile_result bounded =
        compile_glsl_bounded(text, name, VK_SHADER_STAGE_FRAGMENT_BIT, &glsl_default_bounds, nullptr);
    EXPECT_EQ(here.ok, bounded.ok) << name;
    EXPECT_EQ(here.spirv, bounded.spirv) << name;
    EXPECT_EQ(here.errors, bounded.errors) << name;
    EXPECT_EQ(here.read_files, bounded.read_files) << name;
}

struct counted_hook {
    int steps;
    int stop_at;
};

bool count_step(void *context)
{
    counted_hook *hook = static_cast<counted_hook *>(context);
    return ++hook->steps < hook->stop_at;
}

}  // namespace

TEST(GlslBounded, GivesWhatTheCompileInThisProcessGives)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    expect_same("#version 450\n#include \"launcher.glsl\"\nlayout(location = 0) out vec4 c;\n"
                "void main() { c = vec4(u.iTime); }\n",
                "ok.frag");
    expect_same("#version 450\nlayout(location = 0) out vec4 c;\nvoid main()\n{\n    c = vec4(nowhere);\n"
                "    c = 1;\n}\n",
                "broken.frag");
    expect_same("#version 450\n#include \"missing.glsl\"\nvoid main() {}\n", "include.frag");
}

TEST(GlslBounded, AMacroBombEndsAtTheMemoryBound)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    glsl_compile_result r =
        compile_glsl_bounded(macro_bomb(), "bomb.frag", VK_SHADER_STAGE_FRAGMENT_BIT, &glsl_default_bounds, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.spirv.empty());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "bomb.frag: the compile exceeded its memory bound (512 MB)");
}

TEST(GlslBounded, AMacroBombWithRoomEndsAtTheTimeBound)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    // A second of CPU takes far less than the memory allowed here.
    glsl_compile_bounds bounds = {1, 60, 16ull << 30};
    glsl_compile_result r = compile_glsl_bounded(macro_bomb(), "bomb.frag", VK_SHADER_STAGE_FRAGMENT_BIT, &bounds, nullptr);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "bomb.frag: the compile exceeded its time bound (1 s of CPU time, 60 s in all)");
}

TEST(GlslBounded, TheHookStopsACompile)
{
    if (!glsl_compiler_available())
        GTEST_SKIP();
    // Bounds that the stop comes long before.
    glsl_compile_bounds bounds = {60, 600, 16ull << 30};
    counted_hook counted = {0, 3};
    glsl_wait_hook hook = {count_step, &counted};
    glsl_compile_result r = compile_glsl_bounded(macro_bomb(), "bomb.frag", VK_SHADER_STAGE_FRAGMENT_BIT, &bounds, &hook);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(counted.steps, 3);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "bomb.frag: the compile was stopped, since the program is quitting");
}
