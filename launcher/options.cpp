#include "launcher/options.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/platform_window.h"

namespace {
// The negative of a magnitude of at most 2^63, without overflowing on the way.
int64_t negated(uint64_t magnitude)
{
    return magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
}
}  // namespace

parsed_number parse_number(const char *text, int64_t min, int64_t max)
{
    parsed_number result = {};
    result.in_range = true;
    const char *p = text != nullptr ? text : "";
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    // The magnitude saturates instead of wrapping, so any run of digits is safe.
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        magnitude = magnitude > (UINT64_MAX - digit) / 10 ? UINT64_MAX : magnitude * 10 + digit;
    }

    // Compared as unsigned magnitudes first, since the text may exceed int64.
    int64_t value = 0;
    if (!negative) {
        if (max < 0 || magnitude > static_cast<uint64_t>(max)) {
            value = max;
            result.in_range = false;
        } else {
            value = static_cast<int64_t>(magnitude);
        }
    } else {
        uint64_t room = min < 0 ? static_cast<uint64_t>(-(min + 1)) + 1 : 0;
        if (magnitude > room) {
            value = min;
            result.in_range = false;
        } else {
            value = negated(magnitude);
        }
    }
    if (value < min || value > max) {
        value = value < min ? min : max;
        result.in_range = false;
    }
    result.value = value;
    return result;
}

namespace {

constexpr int32_t default_width = 1280;
constexpr int32_t default_height = 720;

// The values of the scripted-rendering options are strict: digits only (no
// blanks, sign or trailing text), at least one, then read by parse_number,
// which stops at end, within 1 to max.
bool parse_positive(const char *begin, const char *end, int32_t max, int32_t *out)
{
    if (begin == end)
        return false;
    for (const char *p = begin; p != end; ++p)
        if (*p < '0' || *p > '9')
            return false;
    parsed_number number = parse_number(begin, 1, max);
    if (!number.in_range)
        return false;
    *out = static_cast<int32_t>(number.value);
    return true;
}

template <typename... values>
void set_problem(launcher_options *options, const char *format, values... args)
{
    if (options->problem[0] == '\0')
        snprintf(options->problem, sizeof options->problem, format, args...);
}

// A decimal number (strtod's form, nothing after it) from min to max.
bool parse_real(const char *text, double min, double max, double *out)
{
    if (text == nullptr || *text == '\0' || *text == ' ' || (*text >= '\t' && *text <= '\r'))
        return false;
    char *end = nullptr;
    double value = strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < min || value > max)
        return false;
    *out = value;
    return true;
}

constexpr const char *frames_problem = "--frames needs a whole number from 1 to 2147483647, not \"%.40s\"\n";

void check_scripted_options(launcher_options *options)
{
    if (options->headless && options->frame_limit <= 0) {
        // A count that was given but sets no limit is named as such, not as a missing one.
        if (options->frames_without_limit != nullptr)
            set_problem(options, frames_problem, options->frames_without_limit);
        else
            set_problem(options, "--headless needs --frames N: a headless run must know when to end\n");
    }
    if (options->mouse.count > 1 && options->frame_limit <= 0)
        set_problem(options, "--mouse with more than one point needs --frames N: the points are spread over the "
                             "run's frames\n");
    if (options->headless && options->watch)
        set_problem(options, "--headless with --watch: a headless run ends after its frames and never reloads "
                             "anything, so --watch is refused\n");
}

}  // namespace

bool parse_size(const char *text, int32_t *width, int32_t *height)
{
    if (text == nullptr)
        return false;
    const char *x = strchr(text, 'x');
    if (x == nullptr)
        return false;
    int32_t w = 0, h = 0;
    if (!parse_positive(text, x, INT32_MAX, &w) || !parse_positive(x + 1, x + strlen(x), INT32_MAX, &h))
        return false;
    *width = w;
    *height = h;
    return true;
}

namespace {

// "--name value" or "--name=value" for an option that takes a value. When
// arg is this option, returns true with *value set (null when the option is
// the last argument and has none) and *i moved past a value taken from the
// next argument.
bool option_value(const char *name, int argc, const char *const *argv, int *i, const char **value)
{
    const char *arg = argv[*i];
    size_t length = strlen(name);
    if (strncmp(arg, name, length) != 0)
        return false;
    if (arg[length] == '=') {
        *value = arg + length + 1;
        return true;
    }
    if (arg[length] != '\0')
        return false;
    bool has_value = *i + 1 < argc && argv[*i + 1] != nullptr;
    *value = has_value ? argv[++*i] : nullptr;
    return true;
}

void note_unknown(launcher_options *options, const char *arg)
{
    if (options->unknown_count < max_unknown_options + 1)
        options->unknown[options->unknown_count] = arg;
    ++options->unknown_count;
}

// One argument at *i (and its value); false when it is no option we know.
bool read_option(launcher_options *options, int argc, const char *const *argv, int *i)
{
    const char *arg = argv[*i];
    const char *value = nullptr;
    if (option_value("--present_mode", argc, argv, i, &value)) {
        // Beyond int32 the value only needs to stay outside 0..3, which
        // the swapchain treats as a mode the surface lacks.
        if (value != nullptr)
            options->present_mode = static_cast<int32_t>(parse_number(value, INT32_MIN, INT32_MAX).value);
    } else if (option_value("--gpu", argc, argv, i, &value)) {
        // A negative index, or one no uint32 can hold, becomes the largest
        // uint32: a wrong index on any machine, refused with the device
        // count, never a wrapped-around small one.
        if (value != nullptr) {
            parsed_number index = parse_number(value, 0, UINT32_MAX);
            options->gpu_index = index.in_range ? static_cast<uint32_t>(index.value) : UINT32_MAX;
            options->gpu_index_given = true;
        }
    } else if (option_value("--frames", argc, argv, i, &value)) {
        // As ever, a count of 0 or less (or no number) sets no limit, which
        // a window takes as "until it is closed". A count past int32 is no
        // limit the program can keep: saturating it would hide that.
        parsed_number frames = parse_number(value, INT32_MIN, INT32_MAX);
        if (value != nullptr && frames.value > 0 && !frames.in_range)
            set_problem(options, frames_problem, value);
        else if (value != nullptr && frames.value > 0)
            options->frame_limit = static_cast<int32_t>(frames.value);
        else if (value != nullptr)
            options->frames_without_limit = value;
    } else if (option_value("--size", argc, argv, i, &value)) {
        if (value != nullptr) {
            options->size_given = true;
            if (!parse_size(value, &options->width, &options->height))
                set_problem(options, "--size needs WIDTHxHEIGHT of 1 or more each, e.g. 640x360, not \"%.40s\"\n",
                            value);
        }
    } else if (option_value("--output-every", argc, argv, i, &value)) {
        if (value != nullptr && !parse_positive(value, value + strlen(value), INT32_MAX, &options->output_every))
            set_problem(options, "--output-every needs a whole number of 1 or more, not \"%.40s\"\n", value);
    } else if (option_value("--output", argc, argv, i, &value)) {
        if (value != nullptr)
            options->output_pattern = value;
    } else if (option_value("--fixed-fps", argc, argv, i, &value)) {
        if (value != nullptr && !parse_positive(value, value + strlen(value), 1000000, &options->fixed_fps))
            set_problem(options, "--fixed-fps needs a whole number from 1 to 1000000, not \"%.40s\"\n", value);
    } else if (option_value("--time-scale", argc, argv, i, &value)) {
        if (value != nullptr && !parse_real(value, 0.001, 1000.0, &options->time_scale))
            set_problem(options, "--time-scale needs a number from 0.001 to 1000, not \"%.40s\"\n", value);
    } else if (option_value("--start-time", argc, argv, i, &value)) {
        if (value != nullptr && !parse_real(value, 0.0, 1000000.0, &options->start_time))
            set_problem(options, "--start-time needs a number of seconds from 0 to 1000000, not \"%.40s\"\n", value);
    } else if (option_value("--mouse", argc, argv, i, &value)) {
        if (value != nullptr && !parse_mouse_path(value, &options->mouse))
            set_problem(options, "--mouse needs X,Y or X0,Y0:X1,Y1:... (up to 16 points, whole pixels from 0 "
                                 "to 100000), not \"%.40s\"\n", value);
    } else if (option_value("--new", argc, argv, i, &value)) {
        options->new_folder_given = true;
        options->new_folder = value;
    } else if (option_value("--import-shadertoy", argc, argv, i, &value)) {
        // Two values: the export, then the folder.
        bool has_dir = value != nullptr && *i + 1 < argc && argv[*i + 1] != nullptr;
        if (!has_dir)
            set_problem(options, "--import-shadertoy needs EXPORT.json and DIR\n");
        else {
            options->import_export = value;
            options->import_dir = argv[++*i];
        }
    } else if (strcmp(arg, "--headless") == 0) {
        options->headless = true;
    } else if (strcmp(arg, "--stats") == 0) {
        options->stats = true;
    } else if (strcmp(arg, "--version") == 0) {
        options->version = true;
    } else if (strcmp(arg, "--debug") == 0) {
        options->print_debug = true;
    } else if (strcmp(arg, "--reload_shaders") == 0) {
        options->reload_shaders_on_resize = true;
    } else if (strcmp(arg, "--watch") == 0) {
        options->watch = true;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
        // Known, but it counts only as the first argument; elsewhere it changes nothing.
    } else {
        return false;
    }
    return true;
}

}  // namespace

launcher_options parse_options(int argc, const char *const *argv)
{
    launcher_options options = {};
    options.present_mode = 2;  // VK_PRESENT_MODE_FIFO_KHR
    options.width = default_width;
    options.height = default_height;
    options.output_every = 1;
    options.time_scale = 1.0;

    if (argc >= 2 && argv[1] != nullptr && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        options.help = true;
        return options;
    }

    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        if (read_option(&options, argc, argv, &i))
            continue;
        // Whether it names a folder or a file is the entry point's question;
        // until then it is an unknown option like any other.
        if (i == 1 && argv[i][0] != '-')
            options.path = argv[i];
        note_unknown(&options, argv[i]);
    }
    check_scripted_options(&options);
    return options;
}

void report_unknown_options(const launcher_options *options, FILE *stream)
{
    uint32_t shown = options->unknown_count < max_unknown_options ? options->unknown_count : max_unknown_options;
    for (uint32_t k = 0; k < shown; ++k)
        fprintf(stream, "Unknown option \"%.200s\", ignored\n", options->unknown[k]);
    if (options->unknown_count > shown)
        fprintf(stream, "%u more unknown options, ignored\n", options->unknown_count - shown);
}

void take_path_argument(launcher_options *options)
{
    // The path was the first argument, so it is the first unknown one.
    if (options->path == nullptr || options->unknown_count == 0 || options->unknown[0] != options->path)
        return;
    uint32_t room = max_unknown_options + 1;
    uint32_t stored = options->unknown_count < room ? options->unknown_count : room;
    for (uint32_t k = 1; k < stored; ++k)
        options->unknown[k - 1] = options->unknown[k];
    --options->unknown_count;
}

void print_version(FILE *stream)
{
    fprintf(stream, "%s %s\n", platform_window_title, LAUNCHER_VERSION);
}

void print_usage_to(FILE *stream, const char *program_name)
{
    fprintf(stream,
            "Usage: %s \n\t[--present_mode <present mode enum>]\n\t <present_mode_enum>\tVK_PRESENT_MODE_IMMEDIATE_KHR = "
            "%d\n\t\t\t\tVK_PRESENT_MODE_MAILBOX_KHR = %d\n\t\t\t\tVK_PRESENT_MODE_FIFO_KHR = "
            "%d\n\t\t\t\tVK_PRESENT_MODE_FIFO_RELAXED_KHR = %d\n\t[--debug]\n\t[--reload_shaders] will reload shaders "
            "form file on resize\n\t[--gpu <index(0/1/2/etc)>] use selected GPU to render\nControl: Keyboard 1-debug, "
            "2-vsynk 60fps, Space-pause\n",
            program_name ? program_name : "", 0, 1, 2, 3);
}

void print_usage(const char *program_name)
{
    print_usage_to(stdout, program_name);
}

void print_more_usage_to(FILE *stream)
{
    // A paragraph of its own after the usage text above, which stays as it is.
    fputs("\nMore options (--name=value works like --name value; -h like --help):\n"
          "\t[DIR | FILE.frag] as the first argument: run the folder DIR as if started there, or one\n"
          "\t\tfragment shader (GLSL or Shadertoy-style) as the image pass, from its folder\n"
          "\t[--new <DIR>] write a starter folder (an image pass and a buffer pass) and say how to run it\n"
          "\t[--watch] reload shaders and textures when their files change\n"
          "\t[--frames <N>] end after N frames\n"
          "\t[--size <W>x<H>] window size at start-up, or the headless image's size (default 1280x720)\n"
          "\t[--headless] no window system at all; needs --frames\n"
          "\t[--output <pattern>] write frames as PNG files, e.g. frames/%05d.png; \"-\" writes raw RGBA8\n"
          "\t\tframes to standard output and messages to standard error\n"
          "\t[--output-every <K>] write every K-th frame only\n"
          "\t[--fixed-fps <N>] time advances exactly 1/N s per frame, with no sleeping\n"
          "\t[--time-scale <X>] time runs X times as fast (0.001 to 1000; default 1)\n"
          "\t[--start-time <T>] time starts at T seconds, and so does every restart\n"
          "\t[--mouse <X>,<Y>] a held left button at pixel X,Y from the bottom-left, as iMouse sees it;\n"
          "\t\t<X0>,<Y0>:<X1>,<Y1>[:...] drags through up to 16 points spread over the --frames\n"
          "\t[--stats] fps, CPU frame time and each pass's GPU time once a second, a summary at exit\n"
          "\t[--version] print the version and exit\n"
          "\t[--import-shadertoy <EXPORT.json> <DIR>] write DIR, a folder to run, from a Shadertoy JSON export\n"
          "Keys that work: Escape quits, Space pauses time, 0 flips shader_toggle, 1 locks 30 frames a second,\n"
          "\tZ saves a screenshot, Backspace restarts (time, frame and buffers), . steps one frame while\n"
          "\tpaused, [ and ] halve and double the speed; every key also reaches the shaders through the\n"
          "\tkeyboard texture\n"
          "Folder: shaders/main.frag is the image pass (GLSL, or Shadertoy-style with mainImage),\n"
          "\tshaders/buf.frag, buf1.frag, buf2.frag, buf3.frag the buffer passes, shaders/main.vert and\n"
          "\tbuf.vert optional; or SPIR-V in shaders/spv/NAME.spv; textures/1.png to 4.png\n",
          stream);
}
