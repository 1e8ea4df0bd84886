// The options of scripted rendering: their values, their defaults and the
// one-line problems that end a run before it starts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/options.h"

namespace {

launcher_options parse(std::vector<const char *> args)
{
    std::vector<const char *> argv = {"launcher"};
    argv.insert(argv.end(), args.begin(), args.end());
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    return parse_options(argc, argv.data());
}

TEST(ScriptedOptions, DefaultsLeaveTheProgramAsItWas)
{
    launcher_options o = parse({"--present_mode", "0", "--frames", "3"});
    EXPECT_FALSE(o.size_given);
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.height, 720);
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.output_pattern, nullptr);
    EXPECT_EQ(o.output_every, 1);
    EXPECT_EQ(o.fixed_fps, 0);
    EXPECT_FALSE(o.stats);
    EXPECT_STREQ(o.problem, "");
}

TEST(ScriptedOptions, Values)
{
    launcher_options o = parse({"--headless", "--frames", "9", "--size", "640x360", "--output", "f/%04d.png",
                                "--output-every", "3", "--fixed-fps", "60", "--stats"});
    EXPECT_STREQ(o.problem, "");
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.size_given);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_STREQ(o.output_pattern, "f/%04d.png");
    EXPECT_EQ(o.output_every, 3);
    EXPECT_EQ(o.fixed_fps, 60);
    EXPECT_TRUE(o.stats);
}

struct size_case {
    const char *text;
    int32_t width, height;  // 0: refused
};

const size_case size_cases[] = {
    {"1x1", 1, 1},
    {"1920x1080", 1920, 1080},
    {"0007x0003", 7, 3},
    {"2147483647x2", 2147483647, 2},
    {"2147483648x2", 0, 0},
    {"99999999999999999999x2", 0, 0},
    {"0x5", 0, 0},
    {"5x0", 0, 0},
    {"-5x5", 0, 0},
    {"+5x5", 0, 0},
    {" 5x5", 0, 0},
    {"5x5 ", 0, 0},
    {"5X5", 0, 0},
    {"5x", 0, 0},
    {"x5", 0, 0},
    {"5", 0, 0},
    {"5x5x5", 0, 0},
    {"", 0, 0},
};

TEST(ScriptedOptions, SizeForms)
{
    for (const size_case &c : size_cases) {
        SCOPED_TRACE(c.text);
        int32_t w = -1, h = -1;
        bool ok = parse_size(c.text, &w, &h);
        EXPECT_EQ(ok, c.width != 0);
        if (ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
        launcher_options o = parse({"--size", c.text});
        EXPECT_EQ(o.problem[0] == '\0', ok);
    }
    EXPECT_FALSE(parse_size(nullptr, nullptr, nullptr));
}

struct problem_case {
    std::vector<const char *> args;
    const char *problem;  // the start of the one line
};

const problem_case problem_cases[] = {
    {{"--headless"}, "--headless needs --frames N"},
    {{"--headless", "--frames", "0"}, "--headless needs --frames N"},
    {{"--size", "big"}, "--size needs WIDTHxHEIGHT of 1 or more each, e.g. 640x360, not \"big\""},
    {{"--output-every", "0"}, "--output-every needs a whole number of 1 or more, not \"0\""},
    {{"--output-every", "2k"}, "--output-every needs a whole number"},
    {{"--fixed-fps", "-1"}, "--fixed-fps needs a whole number from 1 to 1000000, not \"-1\""},
    {{"--fixed-fps", "1000001"}, "--fixed-fps needs a whole number"},
    // The first problem is the one reported.
    {{"--size", "1x", "--headless"}, "--size needs"},
};

TEST(ScriptedOptions, ProblemsAreOneLine)
{
    for (const problem_case &c : problem_cases) {
        launcher_options o = parse(c.args);
        std::string problem = o.problem;
        SCOPED_TRACE(problem);
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u);
        EXPECT_EQ(problem.find('\n'), problem.size() - 1);
    }
    // A long value is cut, and the line stays one line.
    std::string huge(10000, '7');
    std::string problem = parse({"--size", huge.c_str()}).problem;
    EXPECT_EQ(problem.find('\n'), problem.size() - 1);
}

}  // namespace
