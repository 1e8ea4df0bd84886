// The PNG writer: what it writes decodes to the same pixels, and a file that
// cannot be written is reported and leaves nothing behind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/png.h"
#include "launcher/stb_png.h"

namespace {

std::string temp_dir()
{
    char pattern[] = "/tmp/png-test-XXXXXX";
    return mkdtemp(pattern);
}

TEST(Png, RoundTripsEveryByte)
{
    const uint32_t width = 37, height = 5;  // an odd width: no row happens to align
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 + i / 11);
    std::string path = temp_dir() + "/a.png";
    ASSERT_TRUE(write_png(path.c_str(), width, height, pixels.data()));

    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> data(1 << 16);
    data.resize(fread(data.data(), 1, data.size(), file));
    fclose(file);
    remove(path.c_str());

    // The program's own decoder hands rows over bottom row first.
    int w = 0, h = 0;
    uint8_t *decoded = decode_png_rgba(data.data(), data.size(), &w, &h);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 5);
    std::vector<uint8_t> flipped;
    for (uint32_t y = height; y-- > 0;)
        flipped.insert(flipped.end(), decoded + y * width * 4, decoded + (y + 1) * width * 4);
    EXPECT_EQ(flipped, pixels);
    free_png_pixels(decoded);
}

TEST(Png, UnwritableFilesAreReportedInOneLine)
{
    std::string dir = temp_dir();
    std::string file = dir + "/plain";
    FILE *f = fopen(file.c_str(), "w");
    fclose(f);
    const std::string paths[] = {dir + "/missing/a.png", file + "/a.png", dir};
    uint8_t pixel[4] = {1, 2, 3, 4};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(write_png(path.c_str(), 1, 1, pixel));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Could not write " + path + ": ", 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1);
    }
    EXPECT_EQ(access((dir + "/missing").c_str(), F_OK), -1);
}

TEST(Png, SizesThatStbImageWriteCannotTakeAreRefused)
{
    uint8_t pixel[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_png("/tmp/never.png", 0, 1, pixel));
    EXPECT_FALSE(write_png("/tmp/never.png", 1u << 30, 1, pixel));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(access("/tmp/never.png", F_OK), -1);
}

}  // namespace
