// Change notices for the shader and texture files by polling: the size and
// write time of each file, looked at every 50 ms at most. A file that
// is deleted and made again shows as a change like any other.
#include <windows.h>

#include <cstdint>

#include "launcher/platform.h"

namespace {

const char *const polled_files[] = {
    "shaders/main.vert", "shaders/main.frag", "shaders/buf.vert", "shaders/buf.frag", "shaders/buf1.frag",
    "shaders/buf2.frag", "shaders/buf3.frag", "shaders/spv/main.vert.spv", "shaders/spv/main.frag.spv",
    "shaders/spv/buf.vert.spv", "shaders/spv/buf.frag.spv", "shaders/spv/buf1.frag.spv", "shaders/spv/buf2.frag.spv",
    "shaders/spv/buf3.frag.spv", "textures/1.png", "textures/2.png", "textures/3.png", "textures/4.png",
};
constexpr int polled_count = sizeof polled_files / sizeof polled_files[0];
constexpr double poll_interval_ms = 50.0;

bool watching;
double last_poll_ms;
uint64_t signatures[polled_count];

// The write time in 100 ns steps and the size: two saves within one second
// still differ. 0 for a file that is not there.
uint64_t signature(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info))
        return 0;
    uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                       info.ftLastWriteTime.dwLowDateTime;
    uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return (written * 0x9e3779b97f4a7c15ull) ^ size ^ 1;
}

bool poll_signatures()
{
    bool changed = false;
    for (int i = 0; i < polled_count; ++i) {
        uint64_t now = signature(polled_files[i]);
        changed = changed || now != signatures[i];
        signatures[i] = now;
    }
    return changed;
}

}  // namespace

bool platform_watch_files()
{
    watching = true;
    poll_signatures();
    last_poll_ms = get_time_ms();
    return true;
}

bool platform_files_changed()
{
    if (!watching)
        return false;
    double now = get_time_ms();
    if (now - last_poll_ms < poll_interval_ms)
        return false;
    last_poll_ms = now;
    return poll_signatures();
}

int platform_watch_fd()
{
    return -1;
}

void platform_stop_watching()
{
    watching = false;
}
