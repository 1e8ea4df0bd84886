// Change notices for the shader and texture folders through inotify. The
// folders are watched rather than the files, so that a file that is
// deleted and made again (an editor saving by rename) is still seen, and a
// folder that appears later is picked up.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "launcher/include_path.h"
#include "launcher/platform.h"
#include "launcher/shader_sources.h"
#include "launcher/watched_files.h"

namespace {

int watch_fd = -1;
int working_dir_watch = -1;
// Files a single file includes from its own folder, the working directory.
std::vector<std::string> working_dir_includes;
const char *const watched_dirs[] = {"shaders", "shaders/spv", "textures"};
constexpr uint32_t dir_events =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;

// Adding a watch twice only returns the same descriptor.
void watch_existing_dirs()
{
    for (const char *dir : watched_dirs)
        inotify_add_watch(watch_fd, dir, dir_events | IN_ONLYDIR);
}

// A notice that says a file is complete: closed after writing, or renamed
// into place, and not an editor's scratch file (whose rename or close is
// only a step of a save).
bool says_written(const inotify_event *event)
{
    if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB)) == 0)
        return false;
    return event->len == 0 || !is_editor_scratch_name(event->name);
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


file_change platform_files_changed(const shader_set_files *files)
{
    const char *single_file = files != nullptr && files->single_file ? files->image_source.c_str() : nullptr;
    if (watch_fd < 0)
        return FILES_UNCHANGED;
    file_change change = FILES_UNCHANGED;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        ssize_t got = read(watch_fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                change = FILES_CHANGING;
                continue;
            }
            if (event->mask & IN_IGNORED)
                continue;
            // In the working directory only the folders themselves and a
            // single file count (screenshots are written there too).
            if (event->len > 0 && event->wd == working_dir_watch && strcmp(event->name, "shaders") != 0 &&
                strcmp(event->name, "textures") != 0 &&
                (single_file == nullptr || strcmp(event->name, single_file) != 0) &&
                std::find(working_dir_includes.begin(), working_dir_includes.end(), event->name) ==
                    working_dir_includes.end())
                continue;
            // The last notice decides: a save that goes on after its first
            // close pushes the reload back again.
            change = says_written(event) ? FILES_WRITTEN : FILES_CHANGING;
        }
    }
    if (change != FILES_UNCHANGED)
        watch_existing_dirs();
    return change;
}

void platform_watch_included(const char *path)
{
    std::string folder = path_folder(path, PATH_POSIX);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (watch_fd < 0)
        return;
    if (!folder.empty())
        inotify_add_watch(watch_fd, folder.c_str(), dir_events | IN_ONLYDIR);
    else if (std::find(working_dir_includes.begin(), working_dir_includes.end(), path) == working_dir_includes.end())
        working_dir_includes.push_back(path);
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
    working_dir_includes.clear();
}
