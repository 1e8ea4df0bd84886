// BMP screenshots: the 122 header bytes, the pixel order, file naming,
// row-pitch-aware readback and failed writes.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/bmp.h"

namespace {

uint32_t u32_at(const uint8_t *bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t u16_at(const uint8_t *bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

struct header_field {
    size_t offset;
    size_t size;  // 2 or 4, or more for a run of zero bytes
    uint32_t value;
    std::string name;
};

// The header fields for one size, from tests/fixtures/bmp_header.txt (the
// end-to-end tests build their expected headers from the same file).
std::vector<header_field> fixture_fields(uint32_t width, uint32_t height)
{
    const uint32_t pixel_bytes = width * height * 4;
    std::ifstream in(TESTS_FIXTURE_DIR "/bmp_header.txt");
    std::vector<header_field> fields;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        header_field f = {};
        std::string value;
        words >> f.offset >> f.size >> value;
        std::getline(words, f.name);
        if (value == "W")
            f.value = width;
        else if (value == "-H")
            f.value = static_cast<uint32_t>(-static_cast<int32_t>(height));
        else if (value == "P")
            f.value = pixel_bytes;
        else if (value == "122+P")
            f.value = 122 + pixel_bytes;
        else
            f.value = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
        fields.push_back(f);
    }
    return fields;
}

void expect_header(const uint8_t *h, uint32_t width, uint32_t height)
{
    std::vector<header_field> fields = fixture_fields(width, height);
    ASSERT_FALSE(fields.empty()) << "tests/fixtures/bmp_header.txt not read";
    size_t end = 0;
    for (const header_field &f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.offset, end);
        if (f.size == 2)
            EXPECT_EQ(u16_at(h, f.offset), f.value);
        else if (f.size == 4)
            EXPECT_EQ(u32_at(h, f.offset), f.value);
        else
            for (size_t i = 0; i < f.size; ++i)
                EXPECT_EQ(h[f.offset + i], 0) << "at " << f.offset + i;
        end = f.offset + f.size;
    }
    EXPECT_EQ(end, 122u);
    EXPECT_EQ(memcmp(h, "BM", 2), 0);
    const uint8_t colour_space[] = {0x20, 0x6E, 0x69, 0x57};
    EXPECT_EQ(memcmp(h + 70, colour_space, 4), 0);
}

TEST(BmpHeader, FieldsForSeveralSizes)
{
    const struct {
        uint32_t width, height;
    } sizes[] = {{2, 2}, {1280, 720}, {1, 1}, {3, 5}, {4096, 1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        std::array<uint8_t, bmp_header_size> h = bmp_header(s.width, s.height);
        ASSERT_EQ(h.size(), 122u);
        expect_header(h.data(), s.width, s.height);
    }
    // The numbers for a full 720p screenshot, spelled out.
    std::array<uint8_t, bmp_header_size> h = bmp_header(1280, 720);
    EXPECT_EQ(u32_at(h.data(), 2), 3686522u);
    EXPECT_EQ(static_cast<int32_t>(u32_at(h.data(), 22)), -720);
}

std::vector<uint8_t> read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

// Runs each test in a fresh empty working directory.
class BmpFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(previous_dir_, sizeof previous_dir_), nullptr);
        char pattern[] = "/tmp/unit_bmp_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(previous_dir_), 0);
        std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    // The run's numbering, from 0 in every test.
    screenshot_counter counter_ = {};

private:
    char previous_dir_[PATH_MAX] = {};
    std::string dir_;
};

// RGBA, top row first.
const uint8_t picture_2x2[16] = {
    255, 0,   0,   255, /* red */   0, 255, 0, 128, /* green, alpha 128 */
    0,   0,   255, 64,  /* blue */  1, 2,   3, 4,   /* anything */
};
// The same pixels as alpha, blue, green, red, rows in the same order.
const uint8_t file_pixels_2x2[16] = {
    255, 0,   0,   255, 128, 0, 255, 0,
    64,  255, 0,   0,   4,   3, 2,   1,
};

TEST_F(BmpFile, TwoByTwoPictureIsHeaderThenABGRTopRowFirst)
{
    ASSERT_TRUE(write_bmp(&counter_, 2, 2, picture_2x2));
    std::vector<uint8_t> file = read_file("screenshot_0.bmp");
    ASSERT_EQ(file.size(), 122u + 16u);
    expect_header(file.data(), 2, 2);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 122, file.end()),
              std::vector<uint8_t>(std::begin(file_pixels_2x2), std::end(file_pixels_2x2)));
    EXPECT_EQ(counter_.next_index, 1u);
}

// Every name in the working directory, sorted.
std::vector<std::string> names_here()
{
    std::vector<std::string> names;
    DIR *dir = opendir(".");
    while (struct dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void write_text(const char *name, const std::string &text)
{
    std::ofstream out(name, std::ios::binary);
    out << text;
}

std::string read_text(const char *name)
{
    std::vector<uint8_t> bytes = read_file(name);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(BmpFile, FilesTakeTheNextFreeNumberAndNothingIsReplaced)
{
    // What an earlier run, or anything else, left under the names.
    write_text("screenshot_1.bmp", std::string(1000, 'x'));
    write_text("target", "keep me");
    ASSERT_EQ(symlink("target", "screenshot_2.bmp"), 0);
    ASSERT_EQ(symlink("nowhere", "screenshot_3.bmp"), 0);  // dangling
    ASSERT_EQ(mkdir("screenshot_4.bmp", 0755), 0);

    const uint8_t one_pixel[4] = {10, 20, 30, 40};
    ASSERT_TRUE(write_bmp(&counter_, 1, 1, one_pixel));
    EXPECT_EQ(counter_.next_index, 1u);
    ASSERT_TRUE(write_bmp(&counter_, 2, 2, picture_2x2));
    EXPECT_EQ(counter_.next_index, 6u);
    EXPECT_EQ(read_file("screenshot_0.bmp").size(), 126u);
    std::vector<uint8_t> second = read_file("screenshot_5.bmp");
    ASSERT_EQ(second.size(), 138u);
    expect_header(second.data(), 2, 2);

    EXPECT_EQ(read_text("screenshot_1.bmp"), std::string(1000, 'x'));
    EXPECT_EQ(read_text("target"), "keep me");
    char link_target[16] = {};
    ASSERT_GT(readlink("screenshot_3.bmp", link_target, sizeof link_target - 1), 0);
    EXPECT_STREQ(link_target, "nowhere");
    EXPECT_FALSE(exists("nowhere"));
    EXPECT_EQ(names_here(), (std::vector<std::string>{"screenshot_0.bmp", "screenshot_1.bmp", "screenshot_2.bmp",
                                                      "screenshot_3.bmp", "screenshot_4.bmp", "screenshot_5.bmp",
                                                      "target"}));

    // The counter is where the search starts.
    counter_.next_index = 41;
    ASSERT_TRUE(write_bmp(&counter_, 1, 1, one_pixel));
    std::vector<uint8_t> named = read_file("screenshot_41.bmp");
    ASSERT_EQ(named.size(), 126u);
    EXPECT_EQ(named[122], 40);
    EXPECT_EQ(named[125], 10);
    EXPECT_EQ(counter_.next_index, 42u);
}

TEST_F(BmpFile, ALeftoverTemporaryFileIsSkipped)
{
    // A run that was killed while writing, with our process number.
    char leftover[64];
    snprintf(leftover, sizeof leftover, ".partial-%ld-0.tmp", static_cast<long>(getpid()));
    write_text(leftover, "half a picture");
    ASSERT_TRUE(write_bmp(&counter_, 2, 2, picture_2x2));
    EXPECT_EQ(read_file("screenshot_0.bmp").size(), 138u);
    EXPECT_EQ(read_text(leftover), "half a picture");
    EXPECT_EQ(names_here(), (std::vector<std::string>{leftover, "screenshot_0.bmp"}));
}

// A file size limit makes every write past it fail (EFBIG) instead of
// sending the signal that would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_handler_);
    }

private:
    struct rlimit saved_ = {};
    void (*previous_handler_)(int) = nullptr;
};

TEST_F(BmpFile, AFailedWriteLeavesNothingAndUsesUpNoNumber)
{
    write_text("screenshot_0.bmp", "earlier");
    std::vector<uint8_t> pixels(64 * 64 * 4, 7);
    {
        FileSizeLimit limit(4096);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(write_bmp(&counter_, 64, 64, pixels.data()));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Could not save screenshot screenshot_1.bmp: File too large\n");
    }
    EXPECT_EQ(names_here(), (std::vector<std::string>{"screenshot_0.bmp"}));
    EXPECT_EQ(counter_.next_index, 0u);

    ASSERT_TRUE(write_bmp(&counter_, 64, 64, pixels.data()));
    EXPECT_EQ(read_file("screenshot_1.bmp").size(), 122u + 64 * 64 * 4);
    EXPECT_EQ(read_text("screenshot_0.bmp"), "earlier");
    EXPECT_EQ(counter_.next_index, 2u);
}

TEST_F(BmpFile, AFolderThatTakesNoFilesFails)
{
    // As root a read-only folder would not stop us; a folder that is gone does.
    char inside[PATH_MAX];
    ASSERT_NE(getcwd(inside, sizeof inside), nullptr);
    ASSERT_EQ(mkdir("gone", 0755), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir("../gone"), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_bmp(&counter_, 2, 2, picture_2x2));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Could not save screenshot screenshot_0.bmp: No such file or directory\n");
    EXPECT_EQ(counter_.next_index, 0u);
    ASSERT_EQ(chdir(inside), 0);
}

TEST(BmpReadBack, RowPitchAndRedBlueSwap)
{
    // 2 x 2 texels with 4 bytes of padding after each row, and without.
    const uint8_t padded[24] = {
        1, 2,  3,  4,  5,  6,  7,  8,  0xEE, 0xEE, 0xEE, 0xEE,
        9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE,
    };
    const uint8_t tight[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t as_is[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t swapped[16] = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16};
    const struct {
        const char *name;
        const uint8_t *linear;
        uint64_t row_pitch;
        bool swap;
        const uint8_t *expected;
    } cases[] = {
        {"padded rows, no swap", padded, 12, false, as_is},
        {"padded rows, swap", padded, 12, true, swapped},
        {"tight rows, no swap", tight, 8, false, as_is},
        {"tight rows, swap", tight, 8, true, swapped},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[20];
        memset(out, 0x55, sizeof out);
        read_back_rgba(out, c.linear, 2, 2, c.row_pitch, c.swap);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(c.expected, c.expected + 16));
        for (int i = 16; i < 20; ++i)
            EXPECT_EQ(out[i], 0x55) << "written past the picture at " << i;
    }
}

TEST_F(BmpFile, PureRedFromEitherSwapchainOrderIsTheSameFile)
{
    // B8G8R8A8 texels are swapped on readback, R8G8B8A8 ones are not.
    const struct {
        const char *name;
        uint8_t texel[4];
        bool swap;
    } cases[] = {{"B8G8R8A8", {0x00, 0x00, 0xFF, 0xFF}, true}, {"R8G8B8A8", {0xFF, 0x00, 0x00, 0xFF}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t w = 3, h = 2;
        const uint64_t pitch = 64;
        std::vector<uint8_t> linear(pitch * h, 0x99);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                memcpy(&linear[y * pitch + x * 4], c.texel, 4);
        std::vector<uint8_t> rgba(w * h * 4);
        read_back_rgba(rgba.data(), linear.data(), w, h, pitch, c.swap);

        ASSERT_EQ(unlink("screenshot_0.bmp") == 0 || errno == ENOENT, true);
        counter_.next_index = 0;
        ASSERT_TRUE(write_bmp(&counter_, w, h, rgba.data()));
        std::vector<uint8_t> file = read_file("screenshot_0.bmp");
        ASSERT_EQ(file.size(), 122u + w * h * 4);
        for (size_t i = 122; i < file.size(); i += 4) {
            const uint8_t expected[4] = {0xFF, 0x00, 0x00, 0xFF};
            EXPECT_EQ(memcmp(&file[i], expected, 4), 0) << "pixel at byte " << i;
        }
    }
}

TEST_F(BmpFile, TopRowComesFirstInTheFile)
{
    // A white top row over a black bottom row.
    const uint32_t w = 4, h = 2;
    std::vector<uint8_t> rgba(w * h * 4, 0);
    std::fill(rgba.begin(), rgba.begin() + w * 4, 0xFF);
    for (uint32_t x = 0; x < w; ++x)
        rgba[(w + x) * 4 + 3] = 0xFF;  // opaque black
    ASSERT_TRUE(write_bmp(&counter_, w, h, rgba.data()));
    std::vector<uint8_t> file = read_file("screenshot_0.bmp");
    ASSERT_EQ(file.size(), 122u + w * h * 4);
    EXPECT_EQ(static_cast<int32_t>(u32_at(file.data(), 22)), -2);
    for (uint32_t x = 0; x < w; ++x) {
        EXPECT_EQ(u32_at(file.data(), 122 + x * 4), 0xFFFFFFFFu);
        EXPECT_EQ(u32_at(file.data(), 122 + (w + x) * 4), 0x000000FFu);  // alpha first, then B, G, R
    }
}

}  // namespace
