// GLSL to SPIR-V inside the program, for the shader sources of a folder.
// The headers launcher.glsl and shadertoy.glsl are built in and found by
// #include "launcher.glsl" from any folder; any other include must name a
// file below the folder of the compiled source (launcher/include_path.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

#include "launcher/shader_sources.h"

struct glsl_compile_result {
    bool ok;
    std::vector<uint32_t> spirv;
    std::vector<std::string> errors;  // "file:line: message", one per line
    bool read_files;                  // it included files of the folder, not only built-in headers
    // The files of the folder it included (or looked for), as the include
    // named them, each with the fingerprint of the text read (0: missing).
    std::vector<std::pair<std::string, uint64_t>> included;
    bool shadertoy;                   // compile_glsl_source: it was compiled with the Shadertoy header
    std::vector<std::string> warnings;  // "file:line: warning: message"; the compile went on
};

// A source as read from a folder, with what its Shadertoy wrap needs.
struct glsl_source_request {
    const char *file_name;  // "shaders/main.frag": errors name it, and includes are found beside it
    VkShaderStageFlagBits stage;
    // A fragment source that may be Shadertoy-style: it is preprocessed, and
    // compiled with the header when it then defines mainImage and no main.
    bool maybe_shadertoy;
    const channel_directives *directives;  // for a Shadertoy-style one
    bool image_pass;
    // common.glsl lies beside the source: it goes in front of a
    // Shadertoy-style source, after the header, once even when the source
    // includes it too.
    bool common;
};

// False in a build without a compiler; the origin rule (choose_shader_origin)
// then reads the SPIR-V file beside a source.
bool glsl_compiler_available();

// Compiles the text of a source for a stage; file_name names it in errors.
// In this process and without any bound: what the child process of
// compile_glsl_bounded runs, and what tests of the compiler itself call.
glsl_compile_result compile_glsl(const std::string &text, const char *file_name, VkShaderStageFlagBits stage);

// Compiles a source of a folder: as it is, or with the Shadertoy header
// when it is Shadertoy-style (see glsl_source_request).
glsl_compile_result compile_glsl_source(const std::string &text, const glsl_source_request &request);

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

// compile_glsl_source in a process of its own, under the bounds: its
// preprocessing is as unbounded as the compile.
glsl_compile_result compile_glsl_source_bounded(const std::string &text, const glsl_source_request &request,
                                                const glsl_compile_bounds *bounds, const glsl_wait_hook *hook);

// Releases the compiler; the next compile makes a new one.
void release_glsl_compiler();
