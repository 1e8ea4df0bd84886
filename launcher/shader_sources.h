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

// What one iChannelN of a pass samples, and how.
enum channel_kind : uint32_t { CHANNEL_TEXTURE, CHANNEL_BUFFER, CHANNEL_KEYBOARD, CHANNEL_CUBEMAP };
// FILTER_DEFAULT and WRAP_DEFAULT: the image's own sampler (a texture:
// mipmap repeat; a buffer: linear clamp; the keyboard: nearest repeat; a
// cubemap: linear clamp).
enum channel_filter : uint8_t { FILTER_DEFAULT, FILTER_NEAREST, FILTER_LINEAR, FILTER_MIPMAP };
enum channel_wrap : uint8_t { WRAP_DEFAULT, WRAP_CLAMP, WRAP_REPEAT };
struct channel_binding {
    channel_kind kind;
    uint32_t index;  // texture or cubemap 0 to 3 (textures/1.png and textures/cube1/ are 0), buffer 0 to 3
    channel_filter filter;
    channel_wrap wrap;
    bool vflip;      // said: a texture's bottom row at v = 0, as without it
    bool no_vflip;   // "novflip": a texture's top row at v = 0; other kinds have no flip
};

// The sampling a channel gets: what its directive names, the rest as its
// kind's own sampler has it (FILTER_DEFAULT and WRAP_DEFAULT never remain).
channel_binding channel_sampling(channel_binding c);

// The channels of a pass without directives: iChannelN is texture N+1.
void default_channels(channel_binding channels[4]);

struct channel_directives {
    channel_binding channels[4];        // iChannelN is texture N+1 unless a directive says otherwise
    std::vector<std::string> errors;    // "file:line: message"
    std::vector<std::string> warnings;  // "file:line: warning: message"; the compile goes on
};

// Reads the lines "// iChannelN: SOURCE [SAMPLING...]" of a source; SOURCE
// is one of buf0 .. buf3, texture 1 .. texture 4, cubemap 1 .. cubemap 4,
// keyboard; SAMPLING words are nearest, linear or mipmap, clamp or repeat,
// and vflip or novflip, each kind at most once. Only a line comment
// outside any block comment counts; a line that lacks only the colon
// ("// iChannel0 buf1") gets a warning and is not read.
channel_directives parse_channel_directives(const std::string &text, const char *file_name);

// The text handed to the compiler: a Shadertoy-style source gets the
// version, the channel macros and the header in front of it, and a #line
// so that errors keep their line numbers; other sources go unchanged.
// own_names: names the source declares itself at global scope; each gets
// "#define LAUNCHER_OWN_<name>" before the header, which then leaves its
// own declaration of that name out.
std::string wrap_shadertoy_source(const std::string &text, const channel_directives &directives, bool image_pass,
                                  const std::vector<std::string> &own_names = {});

// The compiler's message split into its lines, without blank lines and the
// closing "N errors generated." count.
std::vector<std::string> compiler_message_lines(const std::string &message);
