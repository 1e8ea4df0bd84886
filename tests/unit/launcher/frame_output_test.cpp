// Written frames: the raw stream keeps the size of its first frame, PNG files
// follow the window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/frame_output.h"

namespace {

struct sized_frame {
    uint32_t width, height;
};

// One frame of a size, filled with its number, written through the record.
bool write_sized(frame_output *output, sized_frame size, int32_t frame)
{
    uint8_t *pixels = frame_output_buffer(output, size.width, size.height);
    if (pixels == nullptr)
        return false;
    for (size_t i = 0; i < static_cast<size_t>(size.width) * size.height * 4; ++i)
        pixels[i] = static_cast<uint8_t>(frame);
    return write_frame(output, size.width, size.height, frame);
}

TEST(FrameOutput, ARawStreamKeepsTheSizeOfItsFirstFrame)
{
    const struct {
        const char *name;
        std::vector<sized_frame> frames;
        size_t written;       // frames in the stream at the end
        const char *message;  // the one line printed, or ""
    } cases[] = {
        {"one size throughout", {{4, 2}, {4, 2}, {4, 2}}, 3, ""},
        {"a wider frame", {{4, 2}, {4, 2}, {6, 2}, {4, 2}}, 2,
         "--output -: the window changed from 4x2 to 6x2; a raw stream keeps one frame size\n"},
        // The same number of bytes in another shape is another size too.
        {"the same bytes turned round", {{4, 2}, {2, 4}}, 1,
         "--output -: the window changed from 4x2 to 2x4; a raw stream keeps one frame size\n"},
        {"smaller at once", {{3, 3}, {1, 1}}, 1,
         "--output -: the window changed from 3x3 to 1x1; a raw stream keeps one frame size\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char *buffer = nullptr;
        size_t size = 0;
        frame_output output = {};
        output.pattern = "-";
        output.every = 1;
        output.raw = open_memstream(&buffer, &size);
        ASSERT_NE(output.raw, nullptr);
        testing::internal::CaptureStdout();
        size_t accepted = 0;
        for (size_t k = 0; k < c.frames.size() && !output.failed; ++k)
            accepted += write_sized(&output, c.frames[k], static_cast<int32_t>(k));
        std::string printed = testing::internal::GetCapturedStdout();
        frame_output_release(&output);  // closes the stream

        EXPECT_EQ(accepted, c.written);
        EXPECT_EQ(output.failed, c.written < c.frames.size());
        EXPECT_EQ(printed, c.message);
        const sized_frame first = c.frames[0];
        std::string expected;
        for (size_t k = 0; k < c.written; ++k)
            expected += std::string(first.width * first.height * 4, static_cast<char>(k));
        // Every fourth byte is alpha, made opaque.
        for (size_t i = 3; i < expected.size(); i += 4)
            expected[i] = '\xff';
        EXPECT_EQ(std::string(buffer, size), expected);
        free(buffer);
    }
}

TEST(FrameOutput, PngFilesFollowTheWindowsSize)
{
    char folder[] = "/tmp/frame-output-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string pattern = std::string(folder) + "/%d.png";
    frame_output output = {};
    output.pattern = pattern.c_str();
    output.every = 1;
    const sized_frame sizes[] = {{4, 2}, {6, 3}, {1, 1}};
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_TRUE(write_sized(&output, sizes[k], k));
    EXPECT_FALSE(output.failed);
    frame_output_release(&output);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(access((std::string(folder) + "/" + std::to_string(k) + ".png").c_str(), F_OK), 0);
    std::string command = std::string("rm -rf '") + folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

}  // namespace
