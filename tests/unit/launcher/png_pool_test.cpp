// The PNG encoder threads: every frame handed over is written, in frame
// order, from a fixed number of buffers; after a frame that cannot be
// written no later frame is.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/png_pool.h"
#include "launcher/stb_png.h"

namespace {

std::string temp_dir()
{
    char pattern[] = "/tmp/png-pool-test-XXXXXX";
    return mkdtemp(pattern);
}

// The pixels of frame k: a pattern of its own, alpha anything.
void fill_frame(uint8_t *pixels, uint32_t width, uint32_t height, int k)
{
    for (size_t i = 0; i < static_cast<size_t>(width) * height * 4; ++i)
        pixels[i] = static_cast<uint8_t>(i * (k + 3) + k);
}

// The file decoded top row first, or empty.
std::vector<uint8_t> decode_file(const std::string &path, int *width, int *height)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    std::vector<uint8_t> data(1 << 20);
    data.resize(fread(data.data(), 1, data.size(), file));
    fclose(file);
    uint8_t *decoded = decode_png_rgba(data.data(), data.size(), width, height);
    if (decoded == nullptr)
        return {};
    std::vector<uint8_t> rows;
    size_t stride = static_cast<size_t>(*width) * 4;
    for (int y = *height; y-- > 0;)
        rows.insert(rows.end(), decoded + y * stride, decoded + (y + 1) * stride);
    free_png_pixels(decoded);
    return rows;
}

bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

TEST(PngPool, FramesAreWrittenInOrderAndNoneAfterOneThatFails)
{
    const struct {
        const char *name;
        uint32_t threads;
        int frames;
        int failing;  // the frame whose folder is missing, or -1
    } cases[] = {
        {"one encoder", 1, 6, -1},
        {"four encoders", 4, 20, -1},
        {"the first frame fails", 3, 10, 0},
        {"a frame in the middle fails", 4, 20, 7},
        {"the last frame fails", 2, 8, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = temp_dir();
        png_pool pool = {};
        ASSERT_TRUE(png_pool_start(&pool, c.threads));
        EXPECT_EQ(pool.encoder_count, c.threads);
        EXPECT_EQ(pool.slot_count, c.threads + 2);  // memory stays bounded
        testing::internal::CaptureStdout();
        bool accepted_all = true;
        // Sizes change along the way: each frame keeps its own.
        auto width_of = [](int k) { return static_cast<uint32_t>(13 + k % 3); };
        for (int k = 0; k < c.frames; ++k) {
            uint8_t *pixels = png_pool_fill(&pool, width_of(k), 9);
            ASSERT_NE(pixels, nullptr);
            // One of the fixed slots' buffers (only the frame thread changes them).
            bool in_a_slot = false;
            for (uint32_t slot = 0; slot < pool.slot_count; ++slot)
                in_a_slot = in_a_slot || pool.slots[slot].pixels == pixels;
            EXPECT_TRUE(in_a_slot);
            fill_frame(pixels, width_of(k), 9, k);
            std::string name = dir + (k == c.failing ? "/missing/" : "/") + std::to_string(k) + ".png";
            accepted_all = png_pool_queue(&pool, name.c_str()) && accepted_all;
        }
        bool finished = png_pool_finish(&pool);
        std::string printed = testing::internal::GetCapturedStdout();

        EXPECT_EQ(finished, c.failing < 0);
        if (c.failing < 0) {
            EXPECT_TRUE(accepted_all);
        }
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE(testing::Message() << "frame " << k);
            std::string path = dir + "/" + std::to_string(k) + ".png";
            bool written = c.failing < 0 || k < c.failing;
            ASSERT_EQ(exists(path), written);
            if (!written)
                continue;
            int w = 0, h = 0;
            std::vector<uint8_t> decoded = decode_file(path, &w, &h);
            ASSERT_EQ(w, static_cast<int>(width_of(k)));
            ASSERT_EQ(h, 9);
            std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 4);
            fill_frame(expected.data(), width_of(k), 9, k);
            for (size_t i = 3; i < expected.size(); i += 4)
                expected[i] = 255;  // written opaque
            EXPECT_EQ(decoded, expected);
            remove(path.c_str());
        }
        std::string failing_name = dir + "/missing/" + std::to_string(c.failing) + ".png";
        EXPECT_EQ(printed, c.failing < 0 ? "" : "Could not write " + failing_name + ": No such file or directory\n");
        rmdir(dir.c_str());
    }
}

TEST(PngPool, ThreadCountsAreClamped)
{
    const struct {
        uint32_t asked, started;
    } cases[] = {{0, 1}, {1, 1}, {png_pool_max_threads, png_pool_max_threads}, {100, png_pool_max_threads}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        png_pool pool = {};
        ASSERT_TRUE(png_pool_start(&pool, c.asked));
        EXPECT_EQ(pool.encoder_count, c.started);
        EXPECT_TRUE(png_pool_finish(&pool));
    }
    uint32_t threads = png_pool_default_threads();
    EXPECT_GE(threads, 1u);
    EXPECT_LE(threads, png_pool_max_threads);
}

}  // namespace
