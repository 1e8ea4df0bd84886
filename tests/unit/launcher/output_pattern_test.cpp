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
