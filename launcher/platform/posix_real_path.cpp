#include "launcher/real_path.h"

#include <cstdlib>

path_style platform_path_style()
{
    return PATH_POSIX;
}

std::string resolve_real_path(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    std::string out = real;
    free(real);
    return out;
}
