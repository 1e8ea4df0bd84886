// What the render library expects from the platform layer, for tests that
// exercise its pure parts without a window or device.
#include "launcher/platform.h"

bool platform_read_events(platform_window *)
{
    return true;
}

vk_error vk_create_surface(VkInstance, VkSurfaceKHR *, platform_window *)
{
    vk_error retval = {};
    vk_error_set_vkresult_here(&retval.error, VK_ERROR_SURFACE_LOST_KHR);
    return retval;
}

bool platform_handle_events(platform_window *, bool, int32_t)
{
    return true;
}

bool platform_watch_files(const shader_set_files *)
{
    return false;
}

file_change platform_files_changed(const shader_set_files *)
{
    return FILES_UNCHANGED;
}

void platform_watch_included(const char *)
{
}

int platform_watch_fd()
{
    return -1;
}

void platform_stop_watching()
{
}

void platform_destroy_window(platform_window *)
{
}

void platform_show_error(const char *, const char *)
{
}
