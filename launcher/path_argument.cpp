#include "launcher/path_argument.h"

#include <cstring>
#include <string>

#include "launcher/include_path.h"
#include "launcher/new_file.h"
#include "launcher/real_path.h"

namespace {

bool ends_with(const std::string &text, const char *end)
{
    size_t n = strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

bool enter(const char *path, const char *folder, FILE *err)
{
    int error = enter_folder(folder);
    if (error != 0)
        fprintf(err, "%s: cannot run in the folder %s: %s\n", path, folder, strerror(error));
    return error == 0;
}

}  // namespace

bool path_argument_exists(const char *path)
{
    name_holder holder = look_at_name(path);
    return holder.kind != name_kind::none || holder.error != 0;
}

bool enter_path_argument(const char *path, shader_set_files *files, FILE *err)
{
    name_holder holder = look_at_name(path);
    if (holder.kind == name_kind::folder)
        return enter(path, path, err);
    std::string name = path;
    if (holder.kind != name_kind::regular_file || !ends_with(name, ".frag")) {
        fprintf(err, "%s: neither a folder nor a fragment shader (.frag); run a folder (launcher DIR) or one "
                     "shader (launcher FILE.frag)\n",
                path);
        return false;
    }
    std::string folder = path_folder(name, platform_path_style());
    if (!folder.empty() && !enter(path, folder.c_str(), err))
        return false;
    use_single_shader_file(files, name.substr(folder.size()));
    return true;
}
