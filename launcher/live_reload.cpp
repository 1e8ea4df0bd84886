#include "launcher/live_reload.h"

#include <cstdio>

#include "launcher/platform.h"
#include "launcher/render_setup.h"
#include "launcher/renderer.h"
#include "launcher/scene.h"
#include "launcher/shader_sources.h"
#include "launcher/text_file.h"

namespace {

constexpr uint32_t first_texture = 2 * shader_file_count;
static_assert(watched_common_index == first_texture + file_texture_count);
static_assert(watched_file_count == watched_common_index + 1);

void take_fingerprints(const shader_set_files *files, uint64_t out[watched_file_count])
{
    for (uint32_t i = 0; i < watched_file_count; ++i)
        out[i] = file_fingerprint(watched_file_path(files, i));
}

std::string changed_names(const shader_set_files *files, const uint64_t before[], const uint64_t after[],
                          uint32_t from, uint32_t to)
{
    std::string names;
    for (uint32_t i = from; i < to; ++i)
        if (before[i] != after[i])
            names += (names.empty() ? "" : ", ") + std::string(watched_file_path(files, i));
    return names;
}

// The included files whose contents changed since the last load.
std::string changed_includes(const live_reload *reload)
{
    std::string names;
    for (const auto &[path, fingerprint] : reload->included)
        if (file_fingerprint(path.c_str()) != fingerprint)
            names += (names.empty() ? "" : ", ") + path;
    return names;
}

// The window shows the failure and its reasons until a reload succeeds.
void show_failure(renderer *r, const std::string &headline)
{
    std::vector<std::string> lines = {headline};
    lines.insert(lines.end(), r->load_messages.begin(), r->load_messages.end());
    if (r->load_messages.empty())
        lines.push_back("(the terminal says why)");
    overlay_show(r, std::move(lines));
}

void reload_changes(renderer *r)
{
    live_reload *reload = &r->watch;
    uint64_t now[watched_file_count];
    take_fingerprints(&r->shader_files, now);
    std::string shader_names = changed_names(&r->shader_files, reload->fingerprints, now, 0, first_texture);
    std::string include_names = changed_includes(reload);
    if (!include_names.empty())
        shader_names += (shader_names.empty() ? "" : ", ") + include_names;
    // Common is part of every Shadertoy-style shader: a change of it is a shader change.
    std::string common_name =
        changed_names(&r->shader_files, reload->fingerprints, now, watched_common_index, watched_file_count);
    shader_names += (shader_names.empty() || common_name.empty() ? "" : ", ") + common_name;
    std::string texture_names =
        changed_names(&r->shader_files, reload->fingerprints, now, first_texture, watched_common_index);
    bool textures_changed = !texture_names.empty();
    bool shaders_changed = !shader_names.empty();
    uint64_t before[watched_file_count];
    for (uint32_t i = 0; i < watched_file_count; ++i) {
        before[i] = reload->fingerprints[i];
        reload->fingerprints[i] = now[i];
    }
    if (!shaders_changed && !textures_changed)
        return;
    std::string all = shader_names + (shaders_changed && textures_changed ? ", " : "") + texture_names;

    if (r->state != RENDERER_SET_UP) {
        // The last set-up failed (a broken shader, say): try it whole again.
        r->state = render_setup(r);
        if (r->state == RENDERER_SET_UP) {
            reload->announcement = "Reloaded " + all;
            overlay_show(r, {});
        } else {
            printf("Reload of %s failed; nothing to draw until the next change\n", all.c_str());
        }
        return;
    }

    std::string done;
    if (shaders_changed) {
        if (reload_scene_shaders(r)) {
            done = shader_names;
            overlay_show(r, {});
        } else {
            std::string headline = "Reload of " + shader_names + " failed; still drawing with the last good shaders";
            printf("%s\n", headline.c_str());
            show_failure(r, headline);
        }
    }
    for (uint32_t t = 0; t < file_texture_count; ++t) {
        if (before[first_texture + t] == now[first_texture + t])
            continue;
        if (reload_file_texture(r, t))
            done += (done.empty() ? "" : ", ") + std::string(watched_file_path(&r->shader_files, first_texture + t));
    }
    if (!done.empty())
        reload->announcement = "Reloaded " + done;
}

void watch_included_files(const live_reload *reload)
{
    for (const auto &file : reload->included)
        platform_watch_included(file.first.c_str());
}

}  // namespace

void debounce_notice(reload_debounce *debounce, double now_ms)
{
    debounce->pending = true;
    debounce->due_ms = now_ms + reload_quiet_ms;
}

void debounce_written(reload_debounce *debounce, double now_ms)
{
    debounce->pending = true;
    debounce->due_ms = now_ms + reload_settle_ms;
}

bool debounce_due(const reload_debounce *debounce, double now_ms)
{
    return debounce->pending && now_ms >= debounce->due_ms;
}

int32_t debounce_wait_ms(const reload_debounce *debounce, double now_ms)
{
    if (!debounce->pending)
        return -1;
    double left = debounce->due_ms - now_ms;
    return left <= 0.0 ? 0 : static_cast<int32_t>(left) + 1;
}

bool live_reload_start(live_reload *reload, const shader_set_files *files)
{
    if (!platform_watch_files(files)) {
        printf("Cannot watch the shader and texture files; --watch is off\n");
        return false;
    }
    reload->enabled = true;
    reload->debounce = {};
    take_fingerprints(files, reload->fingerprints);
    printf("Watching the shader and texture files for changes\n");
    return true;
}

void live_reload_step(renderer *r, double now_ms)
{
    live_reload *reload = &r->watch;
    platform_window *window = r->window;
    if (!reload->enabled)
        return;
    if (reload->included_unwatched)
        watch_included_files(reload);
    reload->included_unwatched = false;
    file_change change = platform_files_changed(&r->shader_files);
    if (change == FILES_WRITTEN)
        debounce_written(&reload->debounce, now_ms);
    else if (change == FILES_CHANGING)
        debounce_notice(&reload->debounce, now_ms);
    if (!debounce_due(&reload->debounce, now_ms))
        return;
    // A rebuild keeps the shader modules and the textures, so the reload
    // waits until the window can be drawn again and the rebuild is done.
    if (window->resize_event || r->state == RENDERER_NEEDS_REBUILD || window->is_minimized)
        return;
    reload->debounce.pending = false;
    size_t shown_before = r->overlay.messages.size();
    // The reasons of a failure go to the window, not to message boxes.
    bool boxes = vk_error_show_message_boxes(false);
    reload_changes(r);
    vk_error_show_message_boxes(boxes);
    // A paused window draws only after input; the reload counts as such,
    // and so does a failure the window must show or stop showing.
    if (!reload->announcement.empty() || r->overlay.messages.size() != shown_before || !r->overlay.messages.empty())
        window->input_event = true;
}

void live_reload_after_frame(live_reload *reload)
{
    if (reload->announcement.empty())
        return;
    printf("%s\n", reload->announcement.c_str());
    fflush(stdout);
    reload->announcement.clear();
}

void live_reload_stop(live_reload *reload)
{
    if (reload->enabled)
        platform_stop_watching();
    reload->enabled = false;
}
