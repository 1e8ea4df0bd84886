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

// False in a build without a compiler (the Windows program).
bool glsl_compiler_available();

// Compiles the text of a source for a stage; file_name names it in errors.
glsl_compile_result compile_glsl(const std::string &text, const char *file_name, VkShaderStageFlagBits stage);

// Releases the compiler; the next compile makes a new one.
void release_glsl_compiler();
