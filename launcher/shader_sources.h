// Where each of the seven shader files of a folder comes from (its GLSL
// source, its SPIR-V file, the built-in vertex shader, or nothing), how a
// Shadertoy-style source is recognised and wrapped, and the channel
// directives it may carry. Pure logic: no files, no compiler, no device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

// content_hash, which the shaders' texts are keyed by.
#include "launcher/content_hash.h"

enum shader_file_id : uint32_t {
    SHADER_MAIN_VERT,
    SHADER_MAIN_FRAG,
    SHADER_BUF_VERT,
    SHADER_BUF0_FRAG,
    SHADER_BUF1_FRAG,
    SHADER_BUF2_FRAG,
    SHADER_BUF3_FRAG,
    shader_file_count
};

struct shader_file_info {
    const char *name;         // "buf1.frag"
    const char *source_path;  // "shaders/buf1.frag"
    const char *spirv_path;   // "shaders/spv/buf1.frag.spv"
    VkShaderStageFlagBits stage;
    int32_t buffer_pass;      // 0 to 3 for the buffer passes' fragment shaders, else -1
};

extern const shader_file_info shader_files[shader_file_count];

// Where a run's shaders come from: the folder's files above, or one fragment
// shader named on the command line ("launcher FILE.frag", run from its
// folder), which is the image pass alone. Zero-initialised: the folder.
struct shader_set_files {
    bool single_file;
    std::string image_source;  // the file's name in its folder
    std::string image_spirv;   // what the Windows program reads instead: spv/NAME.spv
};
void use_single_shader_file(shader_set_files *files, const std::string &name);

// File `id` of a run. For a single file every other file has an empty
// path, which names nothing: the built-in vertex shader draws the image
// pass and the buffer passes are skipped. The names point into `files`.
shader_file_info shader_file_of(const shader_set_files *files, shader_file_id id);

// The file that slot i of the ten scene shaders (two per pass, the image pass
// first) is made from.
shader_file_id shader_file_of_slot(uint32_t slot);

enum shader_origin : uint32_t {
    ORIGIN_SOURCE,           // compiled from shaders/NAME
    ORIGIN_SPIRV,            // read from shaders/spv/NAME.spv
    ORIGIN_SPIRV_NO_COMPILER,// a source exists, but this build cannot compile it: the .spv is read
    ORIGIN_BUILTIN,          // the built-in full-screen vertex shader
    ORIGIN_SKIPPED,          // a buffer pass without shaders: not drawn
    ORIGIN_MISSING,          // required and absent: set-up fails
    ORIGIN_SPIRV_NOT_REGULAR,// the source is no regular file (a FIFO, a folder, a device): the .spv is read
    ORIGIN_NOT_REGULAR,      // the source is no regular file and there is no .spv: set-up fails
};

// What is at a source's path, links followed.
enum source_state : uint32_t {
    SOURCE_ABSENT,       // nothing, or a link that leads nowhere
    SOURCE_REGULAR,      // a file to compile
    SOURCE_NOT_REGULAR,  // something that is never read as a source
};

// source_mode: some GLSL source of the seven is a regular file. Without it
// every file is read as SPIR-V, as a folder of SPIR-V files always was; a
// source that is no regular file is named in either mode.
shader_origin choose_shader_origin(shader_file_id file, bool source_mode, source_state source, bool spirv_exists,
                                   bool can_compile);

// True when the text (comments and strings aside) has a function named
// name followed by a parameter list that is defined, not only declared.
bool defines_function(const std::string &text, const char *name);
// Defines mainImage and no main: compiled with the Shadertoy header.
bool is_shadertoy_source(const std::string &text);

// What one iChannelN of a Shadertoy-style pass samples.
enum channel_kind : uint32_t { CHANNEL_TEXTURE, CHANNEL_BUFFER, CHANNEL_KEYBOARD };
struct channel_binding {
    channel_kind kind;
    uint32_t index;  // texture 0 to 3 (textures/1.png is 0), buffer 0 to 3
};

struct channel_directives {
    channel_binding channels[4];        // iChannelN is texture N+1 unless a directive says otherwise
    std::vector<std::string> errors;    // "file:line: message"
    std::vector<std::string> warnings;  // "file:line: warning: message"; the compile goes on
};

// Reads the lines "// iChannelN: SOURCE" of a source; SOURCE is one of
// buf0 .. buf3, texture 1 .. texture 4, keyboard. Only a line comment
// outside any block comment counts; a line that lacks only the colon
// ("// iChannel0 buf1") gets a warning and is not read.
channel_directives parse_channel_directives(const std::string &text, const char *file_name);

// The text handed to the compiler: a Shadertoy-style source gets the
// version, the channel macros and the header in front of it, and a #line
// so that errors keep their line numbers; other sources go unchanged.
std::string wrap_shadertoy_source(const std::string &text, const channel_directives &directives, bool image_pass);

// The compiler's message split into its lines, without blank lines and the
// closing "N errors generated." count.
std::vector<std::string> compiler_message_lines(const std::string &message);
