// The 68-byte push-constant block every pass receives. Its layout is a
// contract with the shader files (shaders/include/launcher.glsl).
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/platform.h"
#include "launcher/platform_window.h"

struct frame_uniforms {
    float mouse[4];   // pointer x, y; click x, y (y from the bottom edge)
    float date[4];    // year, month, day, seconds since midnight
    uint32_t mouse_left_down;
    uint32_t mouse_right_down;
    float iResolution[2];
    uint32_t shader_toggle;
    uint32_t state_flags;  // pause + 10 when the surface is not B8G8R8A8_UNORM
    float time;
    float time_delta;
    int32_t frame;
};

static_assert(offsetof(frame_uniforms, mouse) == 0);
static_assert(offsetof(frame_uniforms, date) == 16);
static_assert(offsetof(frame_uniforms, mouse_left_down) == 32);
static_assert(offsetof(frame_uniforms, mouse_right_down) == 36);
static_assert(offsetof(frame_uniforms, iResolution) == 40);
static_assert(offsetof(frame_uniforms, shader_toggle) == 48);
static_assert(offsetof(frame_uniforms, state_flags) == 52);
static_assert(offsetof(frame_uniforms, time) == 56);
static_assert(offsetof(frame_uniforms, time_delta) == 60);
static_assert(offsetof(frame_uniforms, frame) == 64);
static_assert(sizeof(frame_uniforms) == 68);

// Fills the block from the window record, a local date and the surface flag.
// prev_left_button carries the button state between calls.
void fill_frame_uniforms(frame_uniforms *uniforms, const platform_window *window, const local_date *date,
                         bool surface_not_unorm, bool *prev_left_button);

