// GLSL to SPIR-V inside the program, for the shader sources of a folder.
// The headers launcher.glsl and shadertoy.glsl are built in and found by
// #include "launcher.glsl" from any folder; any other include must name a
// file below the folder of the compiled source (launcher/include_path.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

struct glsl_compile_result {
    bool ok;
    std::vector<uint32_t> spirv;
    std::vector<std::string> errors;  // "file:line: message", one per line
    bool read_files;                  // it included files of the folder, not only built-in headers
};

// False in a build without a compiler; the origin rule (choose_shader_origin)
// then reads the SPIR-V file beside a source.
bool glsl_compiler_available();

// Compiles the text of a source for a stage; file_name names it in errors.
// In this process and without any bound: what the child process of
// compile_glsl_bounded runs, and what tests of the compiler itself call.
glsl_compile_result compile_glsl(const std::string &text, const char *file_name, VkShaderStageFlagBits stage);

// What one compile may take. glslang's preprocessor has no bound of its own:
// a kilobyte of nested macros grows its memory without end.
struct glsl_compile_bounds {
    uint32_t cpu_seconds;   // CPU time of the compile
    uint32_t wall_seconds;  // time in all, for a compile that stalls without using CPU
    uint64_t memory_bytes;  // memory it may take beyond what the program holds already
};
constexpr glsl_compile_bounds glsl_default_bounds = {5, 20, 512ull << 20};

// Runs before a bounded compile and between the steps of its wait
// (glsl_wait_step_ms); false stops the compile (the program is quitting).
struct glsl_wait_hook {
    bool (*step)(void *context);
    void *context;
};
constexpr int glsl_wait_step_ms = 100;

// compile_glsl in a process of its own, under the bounds; a compile past
// them fails with a "file_name: message" error that says which bound.
// hook may be null.
glsl_compile_result compile_glsl_bounded(const std::string &text, const char *file_name, VkShaderStageFlagBits stage,
                                         const glsl_compile_bounds *bounds, const glsl_wait_hook *hook);

// Releases the compiler; the next compile makes a new one.
void release_glsl_compiler();
