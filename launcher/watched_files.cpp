#include "launcher/watched_files.h"

#include "launcher/shader_sources.h"

#include <cstring>

namespace {

constexpr uint32_t first_texture = 2 * shader_file_count;
constexpr uint32_t texture_count = watched_common_index - first_texture;

const char *const texture_paths[texture_count] = {"textures/1.png", "textures/2.png", "textures/3.png",
                                                  "textures/4.png"};

}  // namespace

const char *watched_file_path(const shader_set_files *files, uint32_t index)
{
    if (index < shader_file_count)
        return shader_file_of(files, static_cast<shader_file_id>(index)).source_path;
    if (index < first_texture)
        return shader_file_of(files, static_cast<shader_file_id>(index - shader_file_count)).spirv_path;
    if (index < watched_common_index)
        return texture_paths[index - first_texture];
    // A single-file run has no Common.
    return files != nullptr && files->single_file ? "" : "shaders/common.glsl";
}

bool is_editor_scratch_name(const char *name)
{
    size_t length = strlen(name);
    auto ends_with = [&](const char *tail) {
        size_t n = strlen(tail);
        return length >= n && strcmp(name + length - n, tail) == 0;
    };
    if (length == 0 || name[0] == '.' || name[0] == '#' || ends_with("~"))
        return true;
    if (ends_with(".tmp") || ends_with(".swp") || ends_with(".swx") || ends_with(".bak"))
        return true;
    // vim's probe of whether it may write in the folder: a name of digits only.
    return strspn(name, "0123456789") == length;
}
