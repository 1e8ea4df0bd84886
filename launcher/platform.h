// What the launcher core asks of a platform layer. The XCB layer and the
// Win32 layer each implement all of it; nothing else includes their headers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "launcher/platform_window.h"
#include "vk_utils/vk_error.h"

struct local_date {
    int32_t millisecond;  // 0 to 999
    int32_t second;
    int32_t minute;
    int32_t hour;
    int32_t day;    // of the month
    int32_t month;  // 1 to 12
    int32_t year;   // four digits
};

// The instance extension that makes surfaces for this platform's windows.
const char *platform_surface_extension();

// What a platform's loop is handed: one turn of the program, the look at
// the watched files between turns, and how long it may wait for events.
enum loop_turn {
    TURN_GO_ON,
    TURN_IDLE,    // minimised: the loop sleeps a little before the next turn
    TURN_QUIT,    // the run ends as asked
    TURN_FAILED,  // the run ends with status 1 (reported)
};
struct loop_wait {
    bool idle;         // nothing can be drawn until something changes: wait for events
    bool watching;     // "--watch" is on: an idle wait must end to look at the files
    int32_t limit_ms;  // when the pending reload comes due; -1: none pending
};
struct platform_loop {
    void *app;
    loop_turn (*turn)(void *app, bool paused_draws_need_input);
    void (*watch)(void *app);
    loop_wait (*wait)(void *app);
    void (*connection_lost)(void *app);
};
// Runs the loop until the run ends; 0, or 1 when a turn failed. Linux: one
// turn per batch of events; Windows: the message loop, a turn per WM_PAINT.
int platform_run_loop(platform_window *window, const platform_loop *loop);

// Windows: the console of "--debug" (opened once, unless the program is
// attached to its caller's console) and the usage text on standard output,
// or, when that leads nowhere, in a console that stays readable a while;
// Linux: the usage on standard output.
void platform_open_debug_console();
void platform_show_usage(const char *program_name);
// Windows without a console: a message box with the text, waiting for its
// answer (not in a run without a window). Linux: nothing; the caller has
// printed the text.
void platform_show_error(const char *caption, const char *text);

// Opens the window (and, on Linux, the connection and key map). Prints the
// platform's message and ends the process with status 1 when it cannot.
void create_window(platform_window *window);
vk_error vk_create_surface(VkInstance instance, VkSurfaceKHR *surface, platform_window *window);
// Releases the window-system objects that shut-down owns (Linux: window,
// connection, atom reply; Windows: nothing).
void platform_destroy_window(platform_window *window);

// Makes the C heap give large freed blocks back to the system, so that
// memory returns to its level after resizes; called first at start-up.
void platform_keep_heap_flat();

// Makes a write to a closed socket or pipe (the X connection after the
// server went away, the frame pipe of "--output -" after its reader ended)
// fail with EPIPE, which the caller reports, instead of killing the process
// with SIGPIPE; called first at start-up. Windows has no such signal.
void platform_ignore_broken_pipes();

// Clock, sleep and local date.
double get_time_ms();
void sleep_ms(int32_t milliseconds);
void get_local_date(local_date *date);

// Linux: one batch of window-system events into the window record and the
// key state, waiting for the first event when wait is set: at most
// wait_limit_ms (-1: no limit), and only until a file change is noticed
// while files are watched. False when the connection to the display is lost.
bool platform_handle_events(platform_window *window, bool wait, int32_t wait_limit_ms = -1);

// Notices of changes to the files in the working directory's shaders/,
// shaders/spv/ and textures/ folders (also when a folder appears later),
// and to a single file's source (and SPIR-V file) when the run has one.
// Linux: inotify; Windows: polling.
struct shader_set_files;
bool platform_watch_files(const shader_set_files *files);
enum file_change : uint8_t {
    FILES_UNCHANGED,
    FILES_CHANGING,  // something moved: a write may still be going on
    FILES_WRITTEN,   // the last notice was a file closed after writing or renamed into place
};
// What changed since the last call; never blocks.
file_change platform_files_changed(const shader_set_files *files);
// Also a file that a shader includes, which may lie in a folder of its own
// below shaders/ (Linux watches its folder, Windows polls the file).
void platform_watch_included(const char *path);
// Linux: the descriptor that becomes readable on a change; -1 elsewhere.
int platform_watch_fd();
void platform_stop_watching();

// Both: reads the window-system events that are waiting, without blocking,
// while a frame waits for the GPU. False when the connection is lost.
bool platform_read_events(platform_window *window);

// "--output -": the process's standard output goes over to the frames, and
// everything the program prints goes to standard error from then on, so
// that no message lands among the frames. Null when that cannot be done.
FILE *platform_take_stdout_for_frames();
