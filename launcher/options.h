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
};

// Reads the argument vector (program name first). Values are read with atoi
// and not validated; a consumed value is never looked at as an option.
launcher_options parse_options(int argc, const char *const *argv);

void print_usage(const char *program_name);
void print_usage_to(FILE *stream, const char *program_name);
