// The files "--watch" looks at, in one order for every platform: the seven
// shader sources, their SPIR-V files, the four textures, then Common
// (shaders/common.glsl, which every Shadertoy-style source is compiled with). Pure data:
// the reload fingerprints them, and the Windows program polls them.
#pragma once

#include <cstdint>

#include "launcher/shader_sources.h"

// The fourteen shader paths (sources, then SPIR-V files), four textures and Common.
constexpr uint32_t watched_file_count = 19;
constexpr uint32_t watched_common_index = 18;

// The path of watched file `index`, below watched_file_count, for a run's
// files (null: the folder's); "" for a file a single-file run never reads.
const char *watched_file_path(const shader_set_files *files, uint32_t index);

// A name that editors write or rename on the way to a save (".main.frag.swp",
// "main.frag~", "main.frag.tmp", vim's "4913"): its notices never mean that
// a save is complete.
bool is_editor_scratch_name(const char *name);
