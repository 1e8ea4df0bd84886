// One frame: push constants, keyboard upload, the four buffer passes, the
// image pass, presentation, the optional screenshot and the time step.
#pragma once

#include <cstdint>

#include "launcher/frame_uniforms.h"

extern frame_uniforms current_frame_uniforms;
extern int32_t pingpong_index;
extern bool first_buffer_submission;
extern bool screenshot_requested;

void update_frame_uniforms(const platform_window *window);

// The off-screen record that element m of binding 4 holds for a pass
// (pass 0 to 3 a buffer pass, 4 the image pass) when ping-pong index is p.
uint32_t binding4_record(uint32_t pass, uint32_t m, int32_t p);

bool render_frame();
