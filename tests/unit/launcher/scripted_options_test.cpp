// The options of scripted rendering: their values, their defaults and the
// one-line problems that end a run before it starts.
#include <cstdio>
#include <cstdlib>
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
    {{"--headless", "--frames"}, "--headless needs --frames N"},
    // A count that was given is named, with the counts a run takes.
    {{"--headless", "--frames", "0"}, "--frames needs a whole number from 1 to 2147483647, not \"0\""},
    {{"--headless", "--frames", "-1"}, "--frames needs a whole number from 1 to 2147483647, not \"-1\""},
    {{"--headless", "--frames", "many"}, "--frames needs a whole number from 1 to 2147483647, not \"many\""},
    {{"--headless", "--frames="}, "--frames needs a whole number from 1 to 2147483647, not \"\""},
    {{"--frames", "99999999999999999999"},
     "--frames needs a whole number from 1 to 2147483647, not \"99999999999999999999\""},
    {{"--frames", "2147483648", "--headless"}, "--frames needs a whole number from 1 to 2147483647, not \"2147483648\""},
    {{"--headless", "--frames", "2", "--watch"},
     "--headless with --watch: a headless run ends after its frames and never reloads anything, so --watch is "
     "refused"},
    {{"--watch", "--headless"}, "--headless needs --frames N"},
    {{"--size", "big"}, "--size needs WIDTHxHEIGHT of 1 or more each, e.g. 640x360, not \"big\""},
    {{"--output-every", "0"}, "--output-every needs a whole number of 1 or more, not \"0\""},
    {{"--output-every", "2k"}, "--output-every needs a whole number"},
    {{"--fixed-fps", "-1"}, "--fixed-fps needs a whole number from 1 to 1000000, not \"-1\""},
    {{"--fixed-fps", "1000001"}, "--fixed-fps needs a whole number"},
    {{"--time-scale", "0"}, "--time-scale needs a number from 0.001 to 1000, not \"0\""},
    {{"--time-scale", "-2"}, "--time-scale needs a number from 0.001 to 1000, not \"-2\""},
    {{"--time-scale", "2x"}, "--time-scale needs a number"},
    {{"--time-scale", "1001"}, "--time-scale needs a number"},
    {{"--time-scale", "nan"}, "--time-scale needs a number"},
    {{"--time-scale", ""}, "--time-scale needs a number"},
    {{"--start-time", "-1"}, "--start-time needs a number of seconds from 0 to 1000000, not \"-1\""},
    {{"--start-time", "inf"}, "--start-time needs a number of seconds"},
    {{"--start-time", " 3"}, "--start-time needs a number of seconds"},
    {{"--mouse", "10"}, "--mouse needs X,Y or X0,Y0:X1,Y1:... (up to 16 points, whole pixels from 0 to 100000), "
                        "not \"10\""},
    {{"--mouse", "10,-4"}, "--mouse needs"},
    {{"--mouse", "10,4:"}, "--mouse needs"},
    {{"--mouse", "10,4,5"}, "--mouse needs"},
    {{"--mouse", "100001,4"}, "--mouse needs"},
    {{"--mouse", "1,1:2,2:3,3:4,4:5,5:6,6:7,7:8,8:9,9:10,10:11,11:12,12:13,13:14,14:15,15:16,16:17,17"},
     "--mouse needs"},
    {{"--mouse", "0,0:10,10"}, "--mouse with more than one point needs --frames N"},
    // The first problem is the one reported.
    {{"--size", "1x", "--headless"}, "--size needs"},
};

TEST(ScriptedOptions, TimeAndMouseValues)
{
    launcher_options plain = parse({"--frames", "3"});
    EXPECT_EQ(plain.time_scale, 1.0);
    EXPECT_EQ(plain.start_time, 0.0);
    EXPECT_EQ(plain.mouse.count, 0u);

    launcher_options o = parse({"--time-scale", "0.25", "--start-time=12.5", "--mouse", "0,7:100,20:5,5",
                                "--frames", "9"});
    EXPECT_STREQ(o.problem, "");
    EXPECT_EQ(o.time_scale, 0.25);
    EXPECT_EQ(o.start_time, 12.5);
    ASSERT_EQ(o.mouse.count, 3u);
    EXPECT_EQ(o.mouse.x[1], 100);
    EXPECT_EQ(o.mouse.y[1], 20);
    EXPECT_STREQ(parse({"--mouse", "3,4"}).problem, "");  // one point needs no --frames
}

// A path over a run's frames: the first point at frame 0, the last at the
// last frame, straight lines between, rounded to whole pixels.
TEST(ScriptedMouse, PositionsAlongThePath)
{
    const struct {
        const char *path;
        int32_t frames;
        std::vector<std::vector<int32_t>> at;  // {frame, x, y}
    } cases[] = {
        {"40,30", 10, {{0, 40, 30}, {5, 40, 30}, {99, 40, 30}}},
        {"0,0:100,50", 11, {{0, 0, 0}, {1, 10, 5}, {5, 50, 25}, {10, 100, 50}, {11, 100, 50}, {500, 100, 50}}},
        {"0,0:100,0:100,100", 5, {{0, 0, 0}, {1, 50, 0}, {2, 100, 0}, {3, 100, 50}, {4, 100, 100}}},
        {"10,10:20,20", 1, {{0, 10, 10}, {3, 10, 10}}},  // one frame: the first point
        {"0,0:3,0", 4, {{1, 1, 0}, {2, 2, 0}}},
        {"0,0:1,0", 3, {{1, 1, 0}}},  // half a pixel rounds away from zero
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        scripted_mouse mouse = {};
        ASSERT_TRUE(parse_mouse_path(c.path, &mouse));
        for (const std::vector<int32_t> &a : c.at) {
            int32_t x = -1, y = -1;
            scripted_mouse_at(&mouse, a[0], c.frames, &x, &y);
            EXPECT_EQ(x, a[1]) << "frame " << a[0];
            EXPECT_EQ(y, a[2]) << "frame " << a[0];
        }
    }
}

TEST(ScriptedMouse, AHeldLeftButtonThatClickedAtTheFirstPoint)
{
    scripted_mouse mouse = {};
    ASSERT_TRUE(parse_mouse_path("10,20:30,60", &mouse));
    platform_window window = {};
    window.frame = 2;
    apply_scripted_mouse(&mouse, 3, &window);
    EXPECT_EQ(window.mouse_x, 30);
    EXPECT_EQ(window.mouse_y, 60);
    EXPECT_EQ(window.click_x, 10);
    EXPECT_EQ(window.click_y, 20);
    EXPECT_TRUE(window.left_button);

    platform_window untouched = {};
    untouched.mouse_x = 5;
    scripted_mouse none = {};
    apply_scripted_mouse(&none, 3, &untouched);
    EXPECT_EQ(untouched.mouse_x, 5);
    EXPECT_FALSE(untouched.left_button);
}

TEST(ScriptedOptions, ProblemsAreOneLine)
{
    for (const problem_case &c : problem_cases) {
        launcher_options o = parse(c.args);
        std::string problem = o.problem;
        SCOPED_TRACE(problem);
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u);
        EXPECT_EQ(problem.find('\n'), problem.size() - 1);
    }
    // In a window a count of 0 or less still sets no limit, and --watch is welcome.
    for (const std::vector<const char *> &args : std::vector<std::vector<const char *>>{
             {"--frames", "0"}, {"--frames", "-1"}, {"--frames", "-99999999999999999999"}, {"--frames", "many"},
             {"--frames", "2147483647"}, {"--watch", "--frames", "3"}, {"--headless", "--frames", "1"}}) {
        launcher_options o = parse(args);
        EXPECT_STREQ(o.problem, "") << args[0] << " " << args[1];
    }
    // A long value is cut, and the line stays one line.
    std::string huge(10000, '7');
    std::string problem = parse({"--size", huge.c_str()}).problem;
    EXPECT_EQ(problem.find('\n'), problem.size() - 1);
}

}  // namespace

namespace {

// "--name=value" is "--name value" for every option with a value; flags take
// no "=value"; -h is --help; unknown arguments are collected in order.
struct form_case {
    const char *name;
    std::vector<const char *> args;
    std::vector<const char *> same_as;
};

const form_case form_cases[] = {
    {"present mode", {"--present_mode=0"}, {"--present_mode", "0"}},
    {"gpu", {"--gpu=1"}, {"--gpu", "1"}},
    {"frames", {"--frames=12"}, {"--frames", "12"}},
    {"size", {"--size=640x360"}, {"--size", "640x360"}},
    {"output", {"--output=f/%03d.png"}, {"--output", "f/%03d.png"}},
    {"raw output", {"--output=-"}, {"--output", "-"}},
    {"output every", {"--output-every=4"}, {"--output-every", "4"}},
    {"fixed fps", {"--fixed-fps=30"}, {"--fixed-fps", "30"}},
    {"a value that holds '='", {"--output=a=%d.png"}, {"--output", "a=%d.png"}},
    {"an empty value", {"--frames="}, {"--frames", ""}},
    {"both forms, the later wins", {"--frames=3", "--frames", "4"}, {"--frames", "4"}},
    {"the separate form still consumes the next argument", {"--output", "--stats"}, {"--output=--stats"}},
    {"the = form consumes nothing more", {"--output=x%d.png", "--stats"}, {"--stats", "--output", "x%d.png"}},
};

void expect_same(const launcher_options &a, const launcher_options &b)
{
    EXPECT_EQ(a.present_mode, b.present_mode);
    EXPECT_EQ(a.gpu_index, b.gpu_index);
    EXPECT_EQ(a.gpu_index_given, b.gpu_index_given);
    EXPECT_EQ(a.frame_limit, b.frame_limit);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.output_pattern == nullptr, b.output_pattern == nullptr);
    if (a.output_pattern != nullptr && b.output_pattern != nullptr) {
        EXPECT_STREQ(a.output_pattern, b.output_pattern);
    }
    EXPECT_EQ(a.output_every, b.output_every);
    EXPECT_EQ(a.fixed_fps, b.fixed_fps);
    EXPECT_EQ(a.stats, b.stats);
    EXPECT_STREQ(a.problem, b.problem);
    EXPECT_EQ(a.unknown_count, 0u);
    EXPECT_EQ(b.unknown_count, 0u);
}

TEST(OptionForms, EqualsFormIsTheSeparateForm)
{
    for (const form_case &c : form_cases) {
        SCOPED_TRACE(c.name);
        expect_same(parse(c.args), parse(c.same_as));
    }
}

TEST(OptionForms, ShortHelpAndVersion)
{
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"-h", "--gpu", "1"}).help);
    // Like --help, only as the first argument; later it changes nothing and is no unknown option.
    launcher_options later = parse({"--frames", "2", "-h", "--help"});
    EXPECT_FALSE(later.help);
    EXPECT_EQ(later.unknown_count, 0u);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_TRUE(parse({"--frames", "2", "--version"}).version);
    EXPECT_FALSE(parse({"--output", "--version"}).version);  // a consumed value is no option
    EXPECT_FALSE(parse({"--version=1"}).version);
}

TEST(OptionForms, UnknownArgumentsAreCollectedInOrder)
{
    launcher_options o = parse({"foo", "--present_mode", "1", "-gpu", "4", "--DEBUG", "--debug=1", "--stats=yes",
                                "--sizes", "9x9", "--frames3"});
    EXPECT_EQ(o.present_mode, 1);
    EXPECT_FALSE(o.print_debug);
    EXPECT_FALSE(o.stats);
    EXPECT_FALSE(o.size_given);
    const std::vector<std::string> expected = {"foo", "-gpu", "4", "--DEBUG", "--debug=1", "--stats=yes", "--sizes",
                                               "9x9"};
    ASSERT_EQ(o.unknown_count, 9u);
    for (uint32_t k = 0; k < max_unknown_options; ++k)
        EXPECT_EQ(o.unknown[k], expected[k]);

    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    report_unknown_options(&o, stream);
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    EXPECT_EQ(text.rfind("Unknown option \"foo\", ignored\nUnknown option \"-gpu\", ignored\n", 0), 0u) << text;
    EXPECT_NE(text.find("Unknown option \"9x9\", ignored\n1 more unknown options, ignored\n"), std::string::npos)
        << text;
}

TEST(OptionForms, TheParagraphAfterTheUsageTextNamesEveryNewOption)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    print_more_usage_to(stream);
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    EXPECT_EQ(text.rfind("\nMore options", 0), 0u);  // a paragraph of its own
    for (const char *name : {"--frames", "--size", "--headless", "--output <pattern>", "--output-every",
                             "--fixed-fps", "--stats", "--version", "-h", "--name=value", "%05d"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    // The way in: a folder or a file, a starter folder, the keys that work and the layout.
    for (const char *name : {"DIR | FILE.frag", "--new <DIR>", "--watch", "Keys that work: Escape quits",
                             "Space pauses", "Z saves a screenshot", "Folder: shaders/main.frag", "mainImage", "shaders/spv/",
                             "textures/1.png"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    // Time and the mouse.
    for (const char *name : {"--time-scale <X>", "--start-time <T>", "--mouse <X>,<Y>", "<X0>,<Y0>:<X1>,<Y1>",
                             "Backspace restarts", ". steps one frame", "[ and ] halve and double"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// A first argument that is no option may name a folder or FILE.frag; it
// stays the first unknown option until the entry point finds it exists.
// "--new DIR" takes its value like any option.
struct way_in_case {
    const char *name;
    std::vector<const char *> args;
    const char *path;        // expected options.path
    const char *new_folder;  // expected value of --new, "" for none given
    std::vector<std::string> unknown_after_take;
};

const way_in_case way_in_cases[] = {
    {"a folder", {"examples/reaction"}, "examples/reaction", "", {}},
    {"a file with options after it", {"wave.frag", "--watch", "--frames", "3"}, "wave.frag", "", {}},
    {"with an unknown option after it", {"dir", "--bogus"}, "dir", "", {"--bogus"}},
    {"only the first argument", {"--watch", "dir"}, nullptr, "", {"dir"}},
    {"a dash is no path", {"-x"}, nullptr, "", {"-x"}},
    {"a value is no path", {"--frames", "3"}, nullptr, "", {}},
    {"--new DIR", {"--new", "mine"}, nullptr, "mine", {}},
    {"--new=DIR", {"--new=mine"}, nullptr, "mine", {}},
};

TEST(WayIn, PathArgumentAndNew)
{
    for (const way_in_case &c : way_in_cases) {
        SCOPED_TRACE(c.name);
        launcher_options o = parse(c.args);
        if (c.path == nullptr) {
            EXPECT_EQ(o.path, nullptr);
        } else {
            EXPECT_STREQ(o.path, c.path);
            ASSERT_GE(o.unknown_count, 1u);
            EXPECT_EQ(o.unknown[0], o.path);  // an unknown option until it is found to exist
        }
        EXPECT_EQ(o.new_folder_given, c.new_folder[0] != '\0');
        if (c.new_folder[0] != '\0') {
            EXPECT_STREQ(o.new_folder, c.new_folder);
        }
        take_path_argument(&o);
        ASSERT_EQ(o.unknown_count, c.unknown_after_take.size());
        for (uint32_t k = 0; k < o.unknown_count; ++k)
            EXPECT_EQ(o.unknown[k], c.unknown_after_take[k]);
    }
}

TEST(WayIn, NewWithoutAFolderIsGivenWithNone)
{
    launcher_options o = parse({"--new"});
    EXPECT_TRUE(o.new_folder_given);
    EXPECT_EQ(o.new_folder, nullptr);
}

// Ten unknown arguments, the first a path: it leaves the list, the next
// eight are named, and one more is counted.
TEST(WayIn, TakingThePathKeepsTheOthersInOrder)
{
    launcher_options o = parse({"dir", "-a", "-b", "-c", "-d", "-e", "-f", "-g", "-h2", "-i"});
    ASSERT_EQ(o.unknown_count, 10u);
    take_path_argument(&o);
    ASSERT_EQ(o.unknown_count, 9u);
    const char *expected[] = {"-a", "-b", "-c", "-d", "-e", "-f", "-g", "-h2"};
    for (uint32_t k = 0; k < max_unknown_options; ++k)
        EXPECT_STREQ(o.unknown[k], expected[k]);
}

}  // namespace
