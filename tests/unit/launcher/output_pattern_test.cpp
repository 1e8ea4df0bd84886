// Names of written frames: which patterns are accepted and what they give.
#include <string>

#include <gtest/gtest.h>

#include "launcher/output_pattern.h"

namespace {

struct name_case {
    const char *pattern;
    int frame;
    const char *name;  // null: the pattern is refused
};

const name_case name_cases[] = {
    {"frames/%05d.png", 7, "frames/00007.png"},
    {"%d.png", 0, "0.png"},
    {"%i.png", 12, "12.png"},
    {"%u.png", 12, "12.png"},
    {"f%-4d|.png", 3, "f3   |.png"},
    {"f%+d.png", 3, "f+3.png"},
    {"f% d.png", 3, "f 3.png"},
    {"f%.3d.png", 3, "f003.png"},
    {"f%08.3d.png", 3, "f     003.png"},
    {"100%%_%d.png", 5, "100%_5.png"},
    {"%%d_%d.png", 5, "%d_5.png"},
    {"still.png", 9, "still.png"},  // no conversion: the same name every time
    {"%99d", 1, nullptr},          // fits the checks, not the 64 bytes below
    {"", 0, nullptr},
    {"%s.png", 0, nullptr},
    {"%n.png", 0, nullptr},
    {"%x.png", 0, nullptr},
    {"%ld.png", 0, nullptr},
    {"%*d.png", 0, nullptr},
    {"%d%d.png", 0, nullptr},
    {"%d_%s.png", 0, nullptr},
    {"%100d.png", 0, nullptr},
    {"%.100d.png", 0, nullptr},
    {"%-----d.png", 0, nullptr},
    {"%#d.png", 0, nullptr},
    {"frame%", 0, nullptr},
    {"%5", 0, nullptr},
};

TEST(OutputPattern, NamesAndRefusals)
{
    for (const name_case &c : name_cases) {
        SCOPED_TRACE(c.pattern);
        char name[64];
        bool made = format_output_name(name, sizeof name, c.pattern, c.frame);
        if (c.name == nullptr) {
            EXPECT_FALSE(made);
        } else {
            EXPECT_EQ(output_pattern_problem(c.pattern), nullptr);
            ASSERT_TRUE(made);
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST(OutputPattern, ProblemsNameTheFault)
{
    EXPECT_STREQ(output_pattern_problem(nullptr), "is empty");
    EXPECT_STREQ(output_pattern_problem("%d%d"), "holds more than one conversion");
    EXPECT_NE(std::string(output_pattern_problem("%s")).find("integer conversion"), std::string::npos);
    EXPECT_EQ(output_pattern_problem("%99d"), nullptr);
}

// A pattern without a conversion names one file: the run may write one frame only.
TEST(OutputPattern, APatternWithoutAConversionNamesOneFrame)
{
    const struct {
        const char *pattern;
        int32_t frame_limit;  // 0: no limit
        int32_t every;
        bool accepted;
    } cases[] = {
        {"still.png", 1, 1, true},
        {"still.png", 1, 1000, true},
        {"still.png", 5, 5, true},       // frame 0 only
        {"still.png", 5, 9, true},
        {"still.png", 5, 4, false},      // frames 0 and 4
        {"still.png", 2, 1, false},
        {"still.png", 0, 1, false},      // no limit: a window runs until it is closed
        {"still.png", 0, 2147483647, false},
        {"100%%.png", 2, 1, false},      // "%%" is no conversion
        {"100%%.png", 1, 1, true},
        {"%05d.png", 0, 1, true},
        {"%05d.png", 2, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " frames " + std::to_string(c.frame_limit) + " every " +
                     std::to_string(c.every));
        const char *problem = output_names_problem(c.pattern, c.frame_limit, c.every);
        if (c.accepted) {
            EXPECT_EQ(problem, nullptr);
        } else {
            ASSERT_NE(problem, nullptr);
            EXPECT_EQ(std::string(problem).rfind("has no conversion such as %05d", 0), 0u) << problem;
        }
    }
    // The pattern's own problem comes first, whatever the frames.
    EXPECT_STREQ(output_names_problem("%d%d", 1, 1), "holds more than one conversion");
    EXPECT_STREQ(output_names_problem("", 1, 1), "is empty");
}

TEST(OutputPattern, NamesThatDoNotFitAreRefused)
{
    char name[8];
    EXPECT_TRUE(format_output_name(name, sizeof name, "a%05d", 42));  // 6 characters and the terminator
    EXPECT_STREQ(name, "a00042");
    EXPECT_FALSE(format_output_name(name, sizeof name, "ab%06d", 42));
    EXPECT_FALSE(format_output_name(name, sizeof name, "%d_long_tail", 1));
    EXPECT_FALSE(format_output_name(name, 0, "%d", 1));
    EXPECT_TRUE(format_output_name(name, sizeof name, "%d", 2147483647 / 100000));
}

}  // namespace
