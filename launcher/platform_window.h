// The one window record of a run: a platform head, then the fields that both
// builds share. Only the platform layers look inside the head.
#pragma once

#include <cstdint>

#include "launcher/key_state.h"

#ifdef _WIN32
struct HINSTANCE__;
struct HWND__;
#else
struct xcb_connection_t;
struct xcb_screen_t;
struct xcb_intern_atom_reply_t;
#endif

constexpr int platform_window_name_size = 80;
constexpr const char *platform_window_title = "Vulkan Lumenvat launcher";

struct platform_window {
#ifdef _WIN32
    HINSTANCE__ *hinstance;
    HWND__ *hwnd;
    int32_t min_width, min_height;
#else
    xcb_connection_t *connection;
    xcb_screen_t *screen;
    uint32_t window;  // xcb_window_t
    xcb_intern_atom_reply_t *atom_wm_delete_window;
#endif
    char name[platform_window_name_size];
    bool has_events;  // a window system delivers events: false in a headless run
    bool is_minimized;
    bool resize_event;  // the window system gave a new size: the target must be made again
    bool exposed;       // the window system asked for the window's contents again (X: Expose)
    bool fps_lock;
    bool reload_shaders_on_resize;
    bool print_debug;
    bool input_event;
    int32_t present_mode;  // VkPresentModeKHR
    int32_t width, height;
    int32_t mouse_x, mouse_y;
    int32_t click_x, click_y;
    bool left_button, right_button;
    keyboard_state keys;
    float time;
    float time_delta;
    int32_t frame;
    bool pause;
    bool quit;
    bool shader_toggle;
};

void platform_window_init(platform_window *window);
