// The ten shader modules of the scene, made from the folder's GLSL sources
// (compiled here, each result kept by the hash of its text), its SPIR-V
// files, or the built-in vertex shader. A folder without any GLSL source is
// read as SPIR-V files exactly as before.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "launcher/glsl_compiler.h"
#include "launcher/shader_sources.h"
#include "vk_utils/vk_pipeline.h"

constexpr uint32_t scene_shader_slots = 10;
constexpr uint32_t scene_buffer_passes = 4;

// Compiled SPIR-V by the hash of the compiled text and its stage, so that a
// reload compiles only what changed.
struct shader_cache {
    std::unordered_map<uint64_t, std::vector<uint32_t>> entries;
    uint32_t compiles;  // how many compiles ran, for tests and the report
};

struct scene_shader_set {
    vk_shader shaders[scene_shader_slots];  // modules null for a skipped pass
    bool pass_active[scene_buffer_passes];  // false: the buffer pass has no shaders and is not drawn
    bool source_mode;                       // some GLSL source is present
};

// Makes every module of the set, each checked against what the pipelines
// offer. report: print one line per file saying where it came from (only
// for a folder with sources). Every failing file is reported; on failure
// the modules made are released again. Sources compile within
// glsl_default_bounds, with `hook` (may be null) run while they do.
// files: where they come from (null: the folder's files).
vk_error load_scene_shaders(vk_device *dev, shader_cache *cache, const shader_set_files *files, scene_shader_set *set,
                            bool report, const vk_shader_interface *offered, const glsl_wait_hook *hook);
void free_scene_shader_set(vk_device *dev, scene_shader_set *set);
// True when not one of the files the shaders may come from is there, neither
// a source nor a SPIR-V file: a folder that is not a shader folder (yet).
bool no_shader_file_at_all(const shader_set_files *files);
