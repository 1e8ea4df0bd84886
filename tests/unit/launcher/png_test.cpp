// The PNG writer: what it writes decodes to the same pixels, and a file that
// cannot be written is reported and leaves nothing behind.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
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

// A frame's name that holds a link (put there by someone else, say) gets
// the new file; the file the link points to stays as it was.
TEST(Png, ALinkAtTheNameIsReplacedNotFollowed)
{
    std::string dir = temp_dir();
    std::string victim = dir + "/victim.txt";
    FILE *f = fopen(victim.c_str(), "w");
    fputs("keep", f);
    fclose(f);
    std::string path = dir + "/f0.png";
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    uint8_t pixel[4] = {9, 8, 7, 255};
    ASSERT_TRUE(write_png(path.c_str(), 1, 1, pixel));

    char kept[8] = {};
    f = fopen(victim.c_str(), "r");
    EXPECT_EQ(fread(kept, 1, sizeof kept - 1, f), 4u);
    fclose(f);
    EXPECT_STREQ(kept, "keep");
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // An older frame of that name is replaced as well, and no temporary file stays.
    ASSERT_TRUE(write_png(path.c_str(), 1, 1, pixel));
    DIR *folder = opendir(dir.c_str());
    int entries = 0;
    while (dirent *entry = readdir(folder))
        entries += entry->d_name[0] != '.' || std::string(entry->d_name).find("partial") != std::string::npos;
    closedir(folder);
    EXPECT_EQ(entries, 2);  // victim.txt and f0.png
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

namespace {

// Pictures on which each of the two row filters wins, and one of noise;
// with and without alpha made opaque: the file decodes to the same pixels.
TEST(Png, EncodedFilesDecodeToTheSamePixels)
{
    const uint32_t width = 23, height = 17;
    const struct {
        const char *name;
        uint8_t (*pixel)(uint32_t x, uint32_t y, uint32_t c);
    } pictures[] = {
        {"columns (Up wins)", [](uint32_t x, uint32_t, uint32_t c) { return static_cast<uint8_t>(x * 37 + c * 11); }},
        {"rows (Sub wins)", [](uint32_t, uint32_t y, uint32_t c) { return static_cast<uint8_t>(y * 41 + c * 5); }},
        {"noise", [](uint32_t x, uint32_t y, uint32_t c) {
             return static_cast<uint8_t>(((x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u)) >> 7);
         }},
    };
    for (const auto &picture : pictures) {
        for (bool opaque : {false, true}) {
            SCOPED_TRACE(testing::Message() << picture.name << (opaque ? ", opaque" : ""));
            std::vector<uint8_t> pixels(width * height * 4);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    for (uint32_t c = 0; c < 4; ++c)
                        pixels[(y * width + x) * 4 + c] = picture.pixel(x, y, c);
            png_scratch scratch = {};
            size_t size = 0;
            ASSERT_TRUE(encode_png(&scratch, width, height, pixels.data(), opaque, &size));
            int w = 0, h = 0;
            uint8_t *decoded = decode_png_rgba(scratch.file, size, &w, &h);
            ASSERT_NE(decoded, nullptr);
            ASSERT_EQ(w, static_cast<int>(width));
            ASSERT_EQ(h, static_cast<int>(height));
            if (opaque)
                for (size_t i = 3; i < pixels.size(); i += 4)
                    pixels[i] = 255;
            for (uint32_t y = 0; y < height; ++y)
                EXPECT_EQ(0, memcmp(decoded + (height - 1 - y) * width * 4, &pixels[y * width * 4], width * 4))
                    << "row " << y;
            free_png_pixels(decoded);
            release_png_scratch(&scratch);
        }
    }
}

}  // namespace
