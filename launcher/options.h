// The command line: options, the usage text and the "--help" rule.
#pragma once

#include <cstdint>
#include <cstdio>

#include "launcher/scripted_mouse.h"

constexpr uint32_t max_unknown_options = 8;  // named one by one; the rest are counted

struct launcher_options {
    bool help;     // "--help" or "-h" as the first argument
    bool version;  // "--version"
    int32_t present_mode;
    uint32_t gpu_index;
    bool gpu_index_given;
    bool print_debug;
    bool reload_shaders_on_resize;
    int32_t frame_limit;  // "--frames N": 0 runs until quit
    const char *frames_without_limit;  // the last "--frames" value of 0 or less (or no number); null: none
    bool watch;           // "--watch": reload shaders and textures when their files change

    // Scripted rendering.
    bool size_given;            // "--size WxH"
    int32_t width, height;      // 1280 by 720 unless given
    bool headless;              // "--headless": no window system at all
    const char *output_pattern;  // "--output PATTERN", "-" for raw frames on standard output; null: none
    int32_t output_every;       // "--output-every K", 1 unless given
    int32_t fixed_fps;          // "--fixed-fps N": 0 keeps the real clock
    bool stats;                 // "--stats"
    // "--import-shadertoy EXPORT.json DIR": write DIR from the export and end.
    const char *import_export;
    const char *import_dir;
    double time_scale;          // "--time-scale X": 1 unless given
    double start_time;          // "--start-time T": 0 unless given
    scripted_mouse mouse;       // "--mouse X,Y[:X,Y...]"; count 0 unless given

    // The way in.
    const char *path;        // a first argument that is no option: a folder or FILE.frag, if it exists;
                             // also the first unknown option until take_path_argument
    bool new_folder_given;   // "--new DIR": write a starter folder and end
    const char *new_folder;  // its DIR; null when none followed
    // The first problem with the command line, one line ready to print, or
    // null; a run with a problem prints it and ends with status 1.
    char problem[160];
    // Arguments that are no option we know: the program names them on
    // standard error and goes on.
    // One more than are named: the first may turn out to be a path.
    const char *unknown[max_unknown_options + 1];
    uint32_t unknown_count;
};

// A decimal integer read the way atoi reads one (leading blanks, a sign,
// the digits up to the first other character; no digits read as 0), but
// without undefined behaviour: a value outside [min, max], however many
// digits it has, comes back as the nearer bound with `in_range` false.
struct parsed_number {
    int64_t value;
    bool in_range;
};
parsed_number parse_number(const char *text, int64_t min, int64_t max);

// Reads the argument vector (program name first); numbers through
// parse_number. A consumed value is never looked at as an option. Every
// option with a value also takes the form "--name=value".
launcher_options parse_options(int argc, const char *const *argv);

// "WxH" with two whole numbers of 1 or more (no signs, blanks or other text);
// false when the text is not of that form.
bool parse_size(const char *text, int32_t *width, int32_t *height);

void print_usage(const char *program_name);
void print_usage_to(FILE *stream, const char *program_name);
// The paragraph on the options beyond the usage text, printed after it.
void print_more_usage_to(FILE *stream);
void report_unknown_options(const launcher_options *options, FILE *stream);
// The first argument names a folder or a file: it is no unknown option.
// (One that names nothing stays one, as it always was.)
void take_path_argument(launcher_options *options);
void print_version(FILE *stream);
