// What a bounded compile and its child process say to each other, and what
// the parent says when the child did not finish. Both programs use it: the
// Linux child is a fork, the Windows child the program started again.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/glsl_compiler.h"

// The child's exit statuses besides 0 (the result was written whole).
constexpr int glsl_child_out_of_memory = 3;
constexpr int glsl_child_write_failed = 4;
constexpr int glsl_child_bad_request = 5;
constexpr int glsl_child_out_of_time = 6;

// The result as the child sends it: ok, read_files, the SPIR-V words, the
// error lines, the included files with their fingerprints, shadertoy, the
// warning lines; each count first.
std::string encode_glsl_result(const glsl_compile_result &result);
// False when the bytes are not one whole result.
bool decode_glsl_result(const std::string &bytes, glsl_compile_result *out);

// What the Windows child is asked: the stage, the bounds, the file's name
// and its text; for a folder's source (source set) also the rest of its
// glsl_source_request, so that the child runs compile_glsl_source as the
// Linux child does. common.glsl is not sent: the child's includer reads it
// from the folder, under the same include rule as any other file.
struct glsl_compile_request {
    VkShaderStageFlagBits stage;
    glsl_compile_bounds bounds;
    std::string file_name;
    std::string text;
    bool source;  // compile_glsl_source; otherwise compile_glsl of the text
    bool maybe_shadertoy;
    bool image_pass;
    bool common;
    bool has_directives;  // directives holds the source's; otherwise the request had none
    channel_directives directives;
};
// The source request the child compiles with (file_name and directives
// point into the request, which must outlive it).
glsl_source_request glsl_source_request_of(const glsl_compile_request &request);
std::string encode_glsl_request(const glsl_compile_request &request);
bool decode_glsl_request(const std::string &bytes, glsl_compile_request *out);

// The reasons a compile did not give a result, without the "file: " prefix.
std::string glsl_time_bound_text(const glsl_compile_bounds *bounds);
std::string glsl_memory_bound_text(const glsl_compile_bounds *bounds);
extern const char glsl_stopped_text[];

// Time counted for one wait step: capped, so that a program that was stopped
// for a while (Ctrl-Z, a debugger) does not spend the bound at once.
uint64_t glsl_counted_step_ms(uint64_t elapsed_ms);

// The parent's count of a wait on a compile child, in wait steps: each step
// runs the hook and adds its (capped) time against the wall bound.
struct glsl_wait_clock {
    uint64_t counted_ms;
    uint64_t last_step_ms;
};
enum glsl_wait_turn : uint8_t { GLSL_WAIT_GOES_ON, GLSL_WAIT_STOPPED, GLSL_WAIT_TIMED_OUT };
// Called every time the parent has looked at the child, with its clock's now.
glsl_wait_turn glsl_wait_tick(glsl_wait_clock *clock, uint64_t now_ms, const glsl_compile_bounds *bounds,
                              const glsl_wait_hook *hook);
