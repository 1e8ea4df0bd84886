// Change notices for the watched files (launcher/watched_files.h, the ones
// the reload reads) and the files the shaders included, by polling: the
// size and write time of each file, looked at every 50 ms at most. A file
// that is deleted and made again shows as a change like any other.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/platform.h"
#include "launcher/watched_files.h"

namespace {

constexpr double poll_interval_ms = 50.0;

bool watching;
double last_poll_ms;
uint64_t signatures[watched_file_count];
// Every file included since the watch began: one that a later load no
// longer includes only costs a look now and then.
std::vector<std::pair<std::string, uint64_t>> included;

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

bool poll_signatures(const shader_set_files *files)
{
    bool changed = false;
    for (uint32_t i = 0; i < watched_file_count; ++i) {
        uint64_t now = signature(watched_file_path(files, i));
        changed = changed || now != signatures[i];
        signatures[i] = now;
    }
    for (auto &[path, last] : included) {
        uint64_t now = signature(path.c_str());
        changed = changed || now != last;
        last = now;
    }
    return changed;
}

}  // namespace

bool platform_watch_files(const shader_set_files *files)
{
    watching = true;
    poll_signatures(files);
    last_poll_ms = get_time_ms();
    return true;
}

// A poll cannot tell a finished write from one going on: every change
// waits for the quiet period.
file_change platform_files_changed(const shader_set_files *files)
{
    if (!watching)
        return FILES_UNCHANGED;
    double now = get_time_ms();
    if (now - last_poll_ms < poll_interval_ms)
        return FILES_UNCHANGED;
    last_poll_ms = now;
    return poll_signatures(files) ? FILES_CHANGING : FILES_UNCHANGED;
}

void platform_watch_included(const char *path)
{
    for (const auto &file : included)
        if (file.first == path)
            return;
    included.emplace_back(path, signature(path));
}

int platform_watch_fd()
{
    return -1;
}

void platform_stop_watching()
{
    watching = false;
    included.clear();
}
