// The files "--watch" looks at, in one order for every platform: the seven
// shader sources, their SPIR-V files, then the four textures. Pure data:
// the reload fingerprints them, and the Windows program polls them.
#pragma once

#include <cstdint>

#include "launcher/shader_sources.h"

// The fourteen shader paths (sources, then SPIR-V files) and four textures.
constexpr uint32_t watched_file_count = 18;

// The path of watched file `index`, below watched_file_count, for a run's
// files (null: the folder's); "" for a file a single-file run never reads.
const char *watched_file_path(const shader_set_files *files, uint32_t index);
