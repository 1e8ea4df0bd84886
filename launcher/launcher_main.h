// The program behind both entry points: Linux main and Windows WinMain hand
// it the argument vector, program name first, and return its exit status.
#pragma once

#include "launcher/platform_window.h"

int launcher_main(int argc, const char *const *argv);

#ifdef _WIN32
// Provided by the Win32 layer.
void open_debug_console_once();
void show_usage_console(const char *program_name);  // prints the usage text and keeps it readable
int run_message_loop(platform_window *window);       // returns the quit message's code
#endif
