// The quiet time before a reload: every notice pushes it back, so a burst
// of writes (an editor's save, a save by rename) gives one reload after the
// last of them, and a blocking wait ends when it is due.
#include <gtest/gtest.h>

#include "launcher/live_reload.h"

namespace {

TEST(ReloadDebounce, WaitsUntilTheFilesAreQuiet)
{
    reload_debounce d = {};
    EXPECT_FALSE(debounce_due(&d, 1000.0));
    EXPECT_EQ(debounce_wait_ms(&d, 1000.0), -1);

    debounce_notice(&d, 1000.0);
    EXPECT_FALSE(debounce_due(&d, 1099.0));
    EXPECT_EQ(debounce_wait_ms(&d, 1000.0), 101);
    EXPECT_EQ(debounce_wait_ms(&d, 1060.5), 40);

    // Writes 50 ms apart keep pushing the reload back.
    debounce_notice(&d, 1050.0);
    debounce_notice(&d, 1100.0);
    EXPECT_FALSE(debounce_due(&d, 1150.0));
    EXPECT_TRUE(debounce_due(&d, 1200.0));
    EXPECT_EQ(debounce_wait_ms(&d, 1200.0), 0);
    EXPECT_EQ(debounce_wait_ms(&d, 5000.0), 0);
}

TEST(ReloadDebounce, WatchesSourcesSpirvAndTextures)
{
    EXPECT_STREQ(watched_file_path(nullptr, 0), "shaders/main.vert");
    EXPECT_STREQ(watched_file_path(nullptr, 6), "shaders/buf3.frag");
    EXPECT_STREQ(watched_file_path(nullptr, 7), "shaders/spv/main.vert.spv");
    EXPECT_STREQ(watched_file_path(nullptr, 13), "shaders/spv/buf3.frag.spv");
    EXPECT_STREQ(watched_file_path(nullptr, 14), "textures/1.png");
    EXPECT_STREQ(watched_file_path(nullptr, watched_file_count - 1), "textures/4.png");
}

}  // namespace
