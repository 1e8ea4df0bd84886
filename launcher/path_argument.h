// "launcher DIR" and "launcher FILE.frag": the run moves into the folder,
// so every path it reads and names stays relative to it, as if started
// there; a fragment shader becomes the image pass alone.
#pragma once

#include <cstdio>

#include "launcher/shader_sources.h"

// Whether a first argument names anything (a dangling link counts as
// nothing): otherwise it stays an unknown option, as it always was.
bool path_argument_exists(const char *path);

// Enters the folder (or the file's folder, setting `files` to the file).
// False after one line on `err` when the path is neither a folder nor a
// .frag file or cannot be entered.
bool enter_path_argument(const char *path, shader_set_files *files, FILE *err);
