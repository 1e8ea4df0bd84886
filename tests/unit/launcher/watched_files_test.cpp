// The watched files on their own, without the renderer: every path in its
// place, the list that both the reload and the Windows poll go by.
#include <gtest/gtest.h>

#include "launcher/watched_files.h"

namespace {

TEST(WatchedFiles, SourcesThenSpirvThenTextures)
{
    const char *const expected[] = {
        "shaders/main.vert",         "shaders/main.frag",         "shaders/buf.vert",
        "shaders/buf.frag",          "shaders/buf1.frag",         "shaders/buf2.frag",
        "shaders/buf3.frag",         "shaders/spv/main.vert.spv", "shaders/spv/main.frag.spv",
        "shaders/spv/buf.vert.spv",  "shaders/spv/buf.frag.spv",  "shaders/spv/buf1.frag.spv",
        "shaders/spv/buf2.frag.spv", "shaders/spv/buf3.frag.spv", "textures/1.png",
        "textures/2.png",            "textures/3.png",            "textures/4.png",
    };
    ASSERT_EQ(watched_file_count, sizeof expected / sizeof expected[0]);
    for (uint32_t i = 0; i < watched_file_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(watched_file_path(nullptr, i), expected[i]);
    }
}

// "launcher FILE.frag": the file and its SPIR-V twin in place of the image
// pass's, nothing for the other shaders, the folder's textures as ever.
TEST(WatchedFiles, ASingleFileReplacesTheImagePassAndNamesNoOtherShader)
{
    shader_set_files files = {};
    use_single_shader_file(&files, "wave.frag");
    for (uint32_t i = 0; i < watched_file_count; ++i) {
        SCOPED_TRACE(i);
        const char *expected = i == 1                     ? "wave.frag"
                               : i == shader_file_count + 1 ? "spv/wave.frag.spv"
                               : i < 2 * shader_file_count  ? ""
                                                            : watched_file_path(nullptr, i);
        EXPECT_STREQ(watched_file_path(&files, i), expected);
    }
    shader_set_files folder = {};
    EXPECT_STREQ(watched_file_path(&folder, 1), "shaders/main.frag");
}

}  // namespace
