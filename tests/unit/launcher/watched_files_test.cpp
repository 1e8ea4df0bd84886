// The watched files on their own, without the renderer: every path in its
// place, the list that both the reload and the Windows poll go by.
#include <gtest/gtest.h>

#include "launcher/watched_files.h"

namespace {

TEST(WatchedFiles, SourcesThenSpirvThenTexturesThenCommon)
{
    const char *const expected[] = {
        "shaders/main.vert",         "shaders/main.frag",         "shaders/buf.vert",
        "shaders/buf.frag",          "shaders/buf1.frag",         "shaders/buf2.frag",
        "shaders/buf3.frag",         "shaders/spv/main.vert.spv", "shaders/spv/main.frag.spv",
        "shaders/spv/buf.vert.spv",  "shaders/spv/buf.frag.spv",  "shaders/spv/buf1.frag.spv",
        "shaders/spv/buf2.frag.spv", "shaders/spv/buf3.frag.spv", "textures/1.png",
        "textures/2.png",            "textures/3.png",            "textures/4.png",            "shaders/common.glsl",
    };
    ASSERT_EQ(watched_file_count, sizeof expected / sizeof expected[0]);
    for (uint32_t i = 0; i < watched_file_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(watched_file_path(i), expected[i]);
    }
}

}  // namespace
