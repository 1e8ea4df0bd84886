// The command line: the usage text, the option rules and hostile vectors.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/options.h"

namespace {

// tests/fixtures/usage.txt, which the end-to-end tests compare with too.
std::string usage_for(const std::string &program)
{
    std::ifstream in(TESTS_FIXTURE_DIR "/usage.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mark = "{program}";
    size_t at = text.find(mark);
    if (at == std::string::npos)
        return "tests/fixtures/usage.txt not read";
    return text.replace(at, mark.size(), program);
}

std::string usage_text(const char *program)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    print_usage_to(stream, program);
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

TEST(Usage, TextIsExactWithTheProgramName)
{
    // A name with conversion characters must come out as it is.
    for (const char *program : {"./build/launcher", "launcher", "/usr/local/bin/my launcher", "%s%d%n"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(usage_text(program), usage_for(program));
    }
}

TEST(Usage, PrintUsageWritesTheSameTextToStandardOutput)
{
    testing::internal::CaptureStdout();
    print_usage("./launcher");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), usage_for("./launcher"));
}

launcher_options parse(std::vector<const char *> args)
{
    std::vector<const char *> argv = {"launcher"};
    argv.insert(argv.end(), args.begin(), args.end());
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    return parse_options(argc, argv.data());
}

launcher_options defaults()
{
    launcher_options o = {};
    o.present_mode = 2;
    return o;
}

struct option_case {
    const char *name;
    std::vector<const char *> args;
    launcher_options expected;
};

launcher_options with(void (*change)(launcher_options &))
{
    launcher_options o = defaults();
    change(o);
    return o;
}

const option_case option_cases[] = {
    {"no arguments", {}, defaults()},
    {"present mode", {"--present_mode", "0"}, with([](launcher_options &o) { o.present_mode = 0; })},
    {"present mode last is ignored", {"--present_mode"}, defaults()},
    {"gpu last is ignored", {"--gpu"}, defaults()},
    {"gpu consumes --debug as its value", {"--gpu", "--debug"},
     with([](launcher_options &o) { o.gpu_index_given = true; })},
    {"present mode consumes --debug as its value", {"--present_mode", "--debug"},
     with([](launcher_options &o) { o.present_mode = 0; })},
    {"gpu consumes a second --gpu", {"--gpu", "--gpu", "3"},
     with([](launcher_options &o) { o.gpu_index_given = true; })},
    {"a word reads as 0", {"--present_mode", "fast"}, with([](launcher_options &o) { o.present_mode = 0; })},
    {"a number with trailing text reads its digits", {"--present_mode", "3abc"},
     with([](launcher_options &o) { o.present_mode = 3; })},
    {"later gpu wins", {"--gpu", "1", "--gpu", "0"}, with([](launcher_options &o) { o.gpu_index_given = true; })},
    {"later present mode wins", {"--present_mode", "0", "--present_mode", "3"},
     with([](launcher_options &o) { o.present_mode = 3; })},
    {"values outside the enum pass unchanged", {"--present_mode", "9", "--gpu", "7"},
     with([](launcher_options &o) {
         o.present_mode = 9;
         o.gpu_index = 7;
         o.gpu_index_given = true;
     })},
    {"debug and reload", {"--reload_shaders", "--debug"},
     with([](launcher_options &o) {
         o.print_debug = true;
         o.reload_shaders_on_resize = true;
     })},
    {"unknown arguments are ignored", {"foo", "--present_mode", "1", "-gpu", "4", "--DEBUG"},
     with([](launcher_options &o) { o.present_mode = 1; })},
    {"--help after --debug runs normally", {"--debug", "--help"},
     with([](launcher_options &o) { o.print_debug = true; })},
    {"--help in capitals is unrecognised", {"--HELP"}, defaults()},
    {"--help with a trailing blank is unrecognised", {"--help "}, defaults()},
    {"frames", {"--frames", "90"}, with([](launcher_options &o) { o.frame_limit = 90; })},
    {"frames zero is ignored", {"--frames", "0"}, defaults()},
    {"frames negative is ignored", {"--frames", "-5"}, defaults()},
    {"frames word is ignored", {"--frames", "many"}, defaults()},
    {"frames last is ignored", {"--frames"}, defaults()},
    {"frames consumes --debug", {"--frames", "--debug"}, defaults()},
    {"frames value is never an option", {"--frames", "--gpu", "3"}, defaults()},
    {"later frames wins", {"--frames", "5", "--frames", "7"}, with([](launcher_options &o) { o.frame_limit = 7; })},
    {"a later non-positive frames keeps the earlier", {"--frames", "10", "--frames", "0"},
     with([](launcher_options &o) { o.frame_limit = 10; })},
    {"present mode -1 passes on as -1", {"--present_mode", "-1"},
     with([](launcher_options &o) { o.present_mode = -1; })},
    {"present mode past int32 stays outside 0..3", {"--present_mode", "2147483648"},
     with([](launcher_options &o) { o.present_mode = INT32_MAX; })},
    {"present mode of twenty digits", {"--present_mode", "99999999999999999999"},
     with([](launcher_options &o) { o.present_mode = INT32_MAX; })},
    {"present mode below int32", {"--present_mode", "-99999999999999999999"},
     with([](launcher_options &o) { o.present_mode = INT32_MIN; })},
    {"gpu the largest uint32", {"--gpu", "4294967295"},
     with([](launcher_options &o) {
         o.gpu_index = UINT32_MAX;
         o.gpu_index_given = true;
     })},
    {"gpu past uint32 never wraps to 0", {"--gpu", "4294967296"},
     with([](launcher_options &o) {
         o.gpu_index = UINT32_MAX;
         o.gpu_index_given = true;
     })},
    {"gpu negative is a wrong index", {"--gpu", "-1"},
     with([](launcher_options &o) {
         o.gpu_index = UINT32_MAX;
         o.gpu_index_given = true;
     })},
    {"gpu far negative never wraps to 0", {"--gpu", "-4294967296"},
     with([](launcher_options &o) {
         o.gpu_index = UINT32_MAX;
         o.gpu_index_given = true;
     })},
    {"gpu with blanks and a plus sign", {"--gpu", " \t+1"},
     with([](launcher_options &o) {
         o.gpu_index = 1;
         o.gpu_index_given = true;
     })},
    // No silent clamp to the largest count: a problem (ScriptedOptions.ProblemsAreOneLine) and no limit.
    {"frames past int32 set no limit", {"--frames", "99999999999999999999"}, defaults()},
    {"frames just past int32 set no limit", {"--frames", "2147483648"}, defaults()},
    {"frames the largest int32", {"--frames", "2147483647"},
     with([](launcher_options &o) { o.frame_limit = INT32_MAX; })},
    {"frames far negative is ignored", {"--frames", "-99999999999999999999"}, defaults()},
    {"frames among the others", {"--present_mode", "1", "--frames", "3", "--gpu", "2", "--debug"},
     with([](launcher_options &o) {
         o.present_mode = 1;
         o.frame_limit = 3;
         o.gpu_index = 2;
         o.gpu_index_given = true;
         o.print_debug = true;
     })},
};

void expect_options(const launcher_options &actual, const launcher_options &expected)
{
    EXPECT_EQ(actual.help, expected.help);
    EXPECT_EQ(actual.present_mode, expected.present_mode);
    EXPECT_EQ(actual.gpu_index, expected.gpu_index);
    EXPECT_EQ(actual.gpu_index_given, expected.gpu_index_given);
    EXPECT_EQ(actual.print_debug, expected.print_debug);
    EXPECT_EQ(actual.reload_shaders_on_resize, expected.reload_shaders_on_resize);
    EXPECT_EQ(actual.frame_limit, expected.frame_limit);
}

TEST(Options, RulesAndEdgeCases)
{
    for (const option_case &c : option_cases) {
        SCOPED_TRACE(c.name);
        expect_options(parse(c.args), c.expected);
    }
}

TEST(Options, HelpOnlyAsTheFirstArgument)
{
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--help", "--gpu", "1"}).help);
    EXPECT_FALSE(parse({"--gpu", "1", "--help"}).help);
    EXPECT_FALSE(parse({"--gpu", "--help"}).help);
}

TEST(Options, NumbersAreReadLikeAtoiWithoutOverflow)
{
    const struct {
        const char *text;
        int64_t min, max;
        int64_t value;
        bool in_range;
    } cases[] = {
        {"0", INT32_MIN, INT32_MAX, 0, true},
        {"42", INT32_MIN, INT32_MAX, 42, true},
        {"-42", INT32_MIN, INT32_MAX, -42, true},
        {"+7", INT32_MIN, INT32_MAX, 7, true},
        {" \t\n\v\f\r12", INT32_MIN, INT32_MAX, 12, true},  // the blanks atoi skips
        {"3abc", INT32_MIN, INT32_MAX, 3, true},              // digits up to the first other character
        {"1 2", INT32_MIN, INT32_MAX, 1, true},
        {"", INT32_MIN, INT32_MAX, 0, true},                   // no digits read as 0
        {"fast", INT32_MIN, INT32_MAX, 0, true},
        {"-", INT32_MIN, INT32_MAX, 0, true},
        {"+-1", INT32_MIN, INT32_MAX, 0, true},                // one sign only
        {"- 1", INT32_MIN, INT32_MAX, 0, true},
        {"0x10", INT32_MIN, INT32_MAX, 0, true},               // decimal only
        {"007", INT32_MIN, INT32_MAX, 7, true},
        {"-0", 0, 10, 0, true},
        {"2147483647", INT32_MIN, INT32_MAX, INT32_MAX, true},
        {"2147483648", INT32_MIN, INT32_MAX, INT32_MAX, false},
        {"-2147483648", INT32_MIN, INT32_MAX, INT32_MIN, true},
        {"-2147483649", INT32_MIN, INT32_MAX, INT32_MIN, false},
        {"4294967295", 0, UINT32_MAX, UINT32_MAX, true},
        {"4294967296", 0, UINT32_MAX, UINT32_MAX, false},
        {"-1", 0, UINT32_MAX, 0, false},
        {"9223372036854775807", INT64_MIN, INT64_MAX, INT64_MAX, true},
        {"9223372036854775808", INT64_MIN, INT64_MAX, INT64_MAX, false},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN, true},
        {"-9223372036854775809", INT64_MIN, INT64_MAX, INT64_MIN, false},
        {"18446744073709551616", INT64_MIN, INT64_MAX, INT64_MAX, false},   // past uint64 too
        {"99999999999999999999", INT32_MIN, INT32_MAX, INT32_MAX, false},
        {"-99999999999999999999", INT32_MIN, INT32_MAX, INT32_MIN, false},
        {"5", 10, 20, 10, false},                             // a range that excludes 0
        {"-5", 10, 20, 10, false},
        {"25", -20, -10, -10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        parsed_number n = parse_number(c.text, c.min, c.max);
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.in_range, c.in_range);
    }
    EXPECT_EQ(parse_number(nullptr, INT32_MIN, INT32_MAX).value, 0);

    // A million digits saturate and cost one pass.
    const std::string digits(1 << 20, '9');
    parsed_number n = parse_number(digits.c_str(), INT32_MIN, INT32_MAX);
    EXPECT_EQ(n.value, INT32_MAX);
    EXPECT_FALSE(n.in_range);
    n = parse_number(("-" + digits).c_str(), INT32_MIN, INT32_MAX);
    EXPECT_EQ(n.value, INT32_MIN);
    EXPECT_FALSE(n.in_range);
}

// Nothing may crash, and what comes back stays within what the types allow.
TEST(Options, HostileVectorsDoNotCrash)
{
    const std::string huge(1 << 20, 'x');
    const std::string huge_number(1 << 20, '9');
    const std::vector<std::vector<const char *>> vectors = {
        {""},
        {"", "", ""},
        {"--present_mode", ""},
        {"--gpu", ""},
        {"--frames", ""},
        {huge.c_str()},
        {"--present_mode", huge.c_str()},
        {"--present_mode", huge_number.c_str(), "--gpu", huge_number.c_str(), "--frames", huge_number.c_str()},
        {"--gpu"},
        {"--present_mode", "-1", "--gpu", "-1", "--frames", "-1"},
        {"--present_mode", "2147483648", "--gpu", "4294967296", "--frames", "99999999999999999999"},
        {"--present_mode", "-2147483649", "--gpu", "-99999999999999999999"},
    };
    for (const auto &args : vectors) {
        launcher_options o = parse(args);
        EXPECT_FALSE(o.help);
        EXPECT_GE(o.frame_limit, 0);
        EXPECT_FALSE(o.print_debug);
        EXPECT_FALSE(o.reload_shaders_on_resize);
    }

    // Empty strings and a lone huge string are no options at all.
    expect_options(parse({"", "", ""}), defaults());
    expect_options(parse({huge.c_str()}), defaults());
    // "--gpu" with an empty value is given, and the empty text reads as 0.
    EXPECT_TRUE(parse({"--gpu", ""}).gpu_index_given);
    EXPECT_EQ(parse({"--gpu", ""}).gpu_index, 0u);

    // argc 0 and argc 1.
    const char *no_args[] = {nullptr};
    expect_options(parse_options(0, no_args), defaults());
    const char *only_name[] = {"launcher", nullptr};
    expect_options(parse_options(1, only_name), defaults());
}

}  // namespace
