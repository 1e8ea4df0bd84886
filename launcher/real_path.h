// Paths as the platform resolves them, for the include rule of
// launcher/include_path.h: realpath on Linux, GetFinalPathNameByHandleW on
// Windows.
#pragma once

#include <string>

#include "launcher/include_path.h"

// How this platform writes paths.
path_style platform_path_style();

// The path with every link, "." and ".." resolved, absolute; "" when it does
// not resolve (nothing there, or no access).
std::string resolve_real_path(const std::string &path);
