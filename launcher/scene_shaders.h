// The ten shader modules of the scene, made from the folder's GLSL sources
// (compiled here, each result kept by the hash of its text), its SPIR-V
// files, or the built-in vertex shader. A folder without any GLSL source is
// read as SPIR-V files exactly as before.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "launcher/glsl_compiler.h"
#include "launcher/shader_sources.h"
#include "vk_utils/vk_pipeline.h"

constexpr uint32_t scene_shader_slots = 10;
constexpr uint32_t scene_buffer_passes = 4;
constexpr uint32_t scene_passes = scene_buffer_passes + 1;  // BUF0 .. BUF3, then the image pass
constexpr uint32_t scene_channel_count = 4;
constexpr uint32_t scene_first_channel_binding = 9;  // iChannelN at binding 9 + N

// Compiled SPIR-V by the hash of the compiled text and its stage, so that a
// reload compiles only what changed.
// A result that included files of the folder is used again only while each
// of them still has the fingerprint it had when it was compiled.
struct cached_module {
    std::vector<uint32_t> spirv;
    std::vector<std::pair<std::string, uint64_t>> included;
    bool shadertoy;  // it was compiled with the Shadertoy header
};
struct shader_cache {
    std::unordered_map<uint64_t, cached_module> entries;
    uint32_t compiles;  // how many compiles ran, for tests and the report
};

struct scene_shader_set {
    vk_shader shaders[scene_shader_slots];  // modules null for a skipped pass
    bool pass_active[scene_buffer_passes];  // false: the buffer pass has no shaders and is not drawn
    bool source_mode;                       // some GLSL source is present
    // A hash of the SPIR-V each module was made from (0: none), so that a
    // reload keeps the pipelines of the passes whose code stayed.
    uint64_t code_hash[scene_shader_slots];
    // The folder's files that the sources included, with their fingerprints.
    std::vector<std::pair<std::string, uint64_t>> included;
    // The lines that said why a file failed ("file:line: message"), in order.
    std::vector<std::string> messages;
    // With sources, what each pass's channel bindings 9 to 12 sample (the
    // directives of its fragment source; without one, texture N+1), and
    // what its shaders were checked against.
    channel_binding channels[scene_passes][scene_channel_count];
    vk_shader_interface offered[scene_passes];
};

// The pass (BUF0 .. BUF3 as 0 .. 3, the image pass 4) of one of the ten slots.
uint32_t scene_pass_of_slot(uint32_t slot);

// Makes every module of the set, each checked against what the pipelines
// offer: `plain` for a folder of SPIR-V files, `with_channels` (the channel
// bindings as 2D samplers; a cube channel's binding becomes a cube here)
// once a source is present. report: print one line per file saying where it came from (only
// for a folder with sources). Every failing file is reported; on failure
// the modules made are released again. Sources compile within
// glsl_default_bounds, with `hook` (may be null) run while they do.
// files: where they come from (null: the folder's files).
vk_error load_scene_shaders(vk_device *dev, shader_cache *cache, const shader_set_files *files, scene_shader_set *set,
                            bool report, const vk_shader_interface *plain, const vk_shader_interface *with_channels,
                            const glsl_wait_hook *hook);
void free_scene_shader_set(vk_device *dev, scene_shader_set *set);
// True when not one of the files the shaders may come from is there, neither
// a source nor a SPIR-V file: a folder that is not a shader folder (yet).
bool no_shader_file_at_all(const shader_set_files *files);
