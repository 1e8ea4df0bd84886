// "--mouse": a held left button for scripted renders, as Shadertoy's iMouse
// sees it. One point holds still; more points are spread evenly over the
// run's frames (the first at frame 0, the last at the last frame) and the
// pointer moves in straight lines between them, a drag that started at the
// first point. Pixels, from the bottom-left corner, as iMouse counts them.
#pragma once

#include <cstdint>

#include "launcher/platform_window.h"

constexpr uint32_t max_mouse_points = 16;

struct scripted_mouse {
    int32_t x[max_mouse_points], y[max_mouse_points];
    uint32_t count;  // 0: no scripted mouse
};

// "X,Y" or "X0,Y0:X1,Y1[:...]" with whole numbers from 0 to 100000; false
// (and *mouse left empty) for anything else.
bool parse_mouse_path(const char *text, scripted_mouse *mouse);

// The position at `frame` of a run of `frames` frames (0 or less: the first point).
void scripted_mouse_at(const scripted_mouse *mouse, int32_t frame, int32_t frames, int32_t *x, int32_t *y);

// Sets the window's pointer fields as a held left button at that position
// would: the pointer at the position, the click at the first point.
void apply_scripted_mouse(const scripted_mouse *mouse, int32_t frames, platform_window *window);
