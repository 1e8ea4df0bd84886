// "--watch": reloading the shaders and textures when their files change,
// once the files have been quiet for a while, without touching the buffer
// images, the time or the frame count.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/watched_files.h"

constexpr double reload_quiet_ms = 100.0;

// Waiting for the files to be quiet: every notice pushes the reload back.
struct reload_debounce {
    bool pending;
    double last_notice_ms;
};
void debounce_notice(reload_debounce *debounce, double now_ms);
bool debounce_due(const reload_debounce *debounce, double now_ms);
// How long a blocking wait may last before the reload is due; -1: no limit.
int32_t debounce_wait_ms(const reload_debounce *debounce, double now_ms);

struct live_reload {
    bool enabled;
    reload_debounce debounce;
    uint64_t fingerprints[watched_file_count];  // content hashes; 0 for a missing file
    std::string announcement;                   // printed after the first frame drawn with the reload
};

struct renderer;

// Starts watching a run's files; false (after saying why) when they cannot be watched.
bool live_reload_start(live_reload *reload, const shader_set_files *files);
// Takes the change notices and, once the files are quiet, reloads what changed.
void live_reload_step(renderer *r, double now_ms);
// After a drawn frame: the line naming what was reloaded, once.
void live_reload_after_frame(live_reload *reload);
void live_reload_stop(live_reload *reload);
