// Change notices for the shader and texture folders through inotify. The
// folders are watched rather than the files, so that a file that is
// deleted and made again (an editor saving by rename) is still seen, and a
// folder that appears later is picked up.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "launcher/platform.h"
#include "launcher/shader_sources.h"

namespace {

int watch_fd = -1;
int working_dir_watch = -1;
const char *const watched_dirs[] = {"shaders", "shaders/spv", "textures"};
constexpr uint32_t dir_events =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;

// Adding a watch twice only returns the same descriptor.
void watch_existing_dirs()
{
    for (const char *dir : watched_dirs)
        inotify_add_watch(watch_fd, dir, dir_events | IN_ONLYDIR);
}

}  // namespace

bool platform_watch_files(const shader_set_files *files)
{
    if (watch_fd >= 0)
        return true;
    watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd < 0)
        return false;
    // The working directory itself, only for the folders appearing or going.
    // A single file lives there too, and is written in place by some editors.
    uint32_t working_dir_events = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
    if (files != nullptr && files->single_file)
        working_dir_events = dir_events;
    working_dir_watch = inotify_add_watch(watch_fd, ".", working_dir_events | IN_ONLYDIR);
    watch_existing_dirs();
    return true;
}

bool platform_files_changed(const shader_set_files *files)
{
    const char *single_file = files != nullptr && files->single_file ? files->image_source.c_str() : nullptr;
    if (watch_fd < 0)
        return false;
    bool changed = false;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        ssize_t got = read(watch_fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            // In the working directory only the folders themselves and a
            // single file count (screenshots are written there too).
            if (event->len > 0 && event->wd == working_dir_watch && strcmp(event->name, "shaders") != 0 &&
                strcmp(event->name, "textures") != 0 &&
                (single_file == nullptr || strcmp(event->name, single_file) != 0))
                continue;
            changed = true;
        }
    }
    if (changed)
        watch_existing_dirs();
    return changed;
}

int platform_watch_fd()
{
    return watch_fd;
}

void platform_stop_watching()
{
    if (watch_fd >= 0)
        close(watch_fd);
    watch_fd = -1;
}
