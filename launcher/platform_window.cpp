#include "launcher/platform_window.h"

#include <cstring>

void platform_window_init(platform_window *window)
{
    *window = {};
    strncpy(window->name, platform_window_title, platform_window_name_size - 1);
    window->name[platform_window_name_size - 1] = '\0';
    window->width = 1280;
    window->height = 720;
#ifdef _WIN32
    window->min_width = 1;
    window->min_height = 1;
#endif
}
