// The command line: options, the usage text and the "--help" rule.
#pragma once

#include <cstdint>
#include <cstdio>

struct launcher_options {
    bool help;  // "--help" as the first argument
    int32_t present_mode;
    uint32_t gpu_index;
    bool gpu_index_given;
    bool print_debug;
    bool reload_shaders_on_resize;
    int32_t frame_limit;  // "--frames N": 0 runs until quit
    bool watch;           // "--watch": reload shaders and textures when their files change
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
// parse_number. A consumed value is never looked at as an option.
launcher_options parse_options(int argc, const char *const *argv);

void print_usage(const char *program_name);
void print_usage_to(FILE *stream, const char *program_name);
