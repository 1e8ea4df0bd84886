// The program behind both entry points: Linux main and Windows WinMain hand
// it the argument vector, program name first, and return its exit status.
#pragma once

int launcher_main(int argc, const char *const *argv);

