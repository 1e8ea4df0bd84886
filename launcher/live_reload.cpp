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
static_assert(watched_file_count == first_texture + file_texture_count);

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

void reload_changes(renderer *r)
{
    live_reload *reload = &r->watch;
    uint64_t now[watched_file_count];
    take_fingerprints(&r->shader_files, now);
    std::string shader_names = changed_names(&r->shader_files, reload->fingerprints, now, 0, first_texture);
    std::string texture_names =
        changed_names(&r->shader_files, reload->fingerprints, now, first_texture, watched_file_count);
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
        if (r->state == RENDERER_SET_UP)
            reload->announcement = "Reloaded " + all;
        else
            printf("Reload of %s failed; nothing to draw until the next change\n", all.c_str());
        return;
    }

    std::string done;
    if (shaders_changed) {
        if (reload_scene_shaders(r))
            done = shader_names;
        else
            printf("Reload of %s failed; still drawing with the last good shaders\n", shader_names.c_str());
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

}  // namespace

void debounce_notice(reload_debounce *debounce, double now_ms)
{
    debounce->pending = true;
    debounce->last_notice_ms = now_ms;
}

bool debounce_due(const reload_debounce *debounce, double now_ms)
{
    return debounce->pending && now_ms - debounce->last_notice_ms >= reload_quiet_ms;
}

int32_t debounce_wait_ms(const reload_debounce *debounce, double now_ms)
{
    if (!debounce->pending)
        return -1;
    double left = debounce->last_notice_ms + reload_quiet_ms - now_ms;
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
    if (platform_files_changed(&r->shader_files))
        debounce_notice(&reload->debounce, now_ms);
    if (!debounce_due(&reload->debounce, now_ms))
        return;
    // A rebuild keeps the shader modules and the textures, so the reload
    // waits until the window can be drawn again and the rebuild is done.
    if (window->resize_event || r->state == RENDERER_NEEDS_REBUILD || window->is_minimized)
        return;
    reload->debounce.pending = false;
    reload_changes(r);
    // A paused window draws only after input; the reload counts as such.
    if (!reload->announcement.empty())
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
