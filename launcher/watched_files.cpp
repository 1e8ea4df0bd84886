#include "launcher/watched_files.h"

#include "launcher/shader_sources.h"

namespace {

constexpr uint32_t first_texture = 2 * shader_file_count;
constexpr uint32_t texture_count = watched_file_count - first_texture;

const char *const texture_paths[texture_count] = {"textures/1.png", "textures/2.png", "textures/3.png",
                                                  "textures/4.png"};

}  // namespace

const char *watched_file_path(const shader_set_files *files, uint32_t index)
{
    if (index < shader_file_count)
        return shader_file_of(files, static_cast<shader_file_id>(index)).source_path;
    if (index < first_texture)
        return shader_file_of(files, static_cast<shader_file_id>(index - shader_file_count)).spirv_path;
    return texture_paths[index - first_texture];
}
