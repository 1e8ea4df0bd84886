// The Windows program's bounded compile runs the program itself again as its
// compiler: WinMain hands the child's command line here, before anything
// else of the program starts.
#pragma once

#include <cwchar>

// The argument that makes the program a compile child. Not an option of the
// program: nobody types it, and --help does not name it.
constexpr const wchar_t *glsl_child_argument = L"--glsl-compile-child";

// The child: reads one request from standard input, compiles it under its
// bounds and writes the result to standard output; the exit status.
int run_glsl_compile_child();
