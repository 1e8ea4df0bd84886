// One frame: push constants, keyboard upload, the four buffer passes, the
// image pass with the read-back it wants, presentation and the time step.
#pragma once

#include <cstdint>

#include "launcher/renderer.h"

// The off-screen record that element m of binding 4 holds for a pass
// (pass 0 to 3 a buffer pass, 4 the image pass) when ping-pong index is p:
// 2 * (the pass whose output it is) + (which of its two images).
uint32_t binding4_record(uint32_t pass, uint32_t m, int32_t p);

// False when the frame failed (reported); the run then ends with status 1.
// A frame the target could not take leaves the renderer needing a rebuild.
bool render_frame(renderer *r);
