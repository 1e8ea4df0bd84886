// Bringing the drawing machinery up (at start-up, after a failed set-up, and
// after every rebuild of the target), rebuilding it for a new size, and the
// one shut-down that every ending runs.
#pragma once

#include "launcher/renderer.h"

// Makes the essentials, the once-only objects (the buffer passes' command
// buffers, the chain semaphores and the fence, the "--stats" queries) and
// the scene. RENDERER_SET_UP, or RENDERER_NOT_SET_UP with the reasons
// printed and everything that the set-up made released again.
renderer_state render_setup(renderer *r);

enum rebuild_outcome {
    REBUILD_DONE,      // r->state says whether frames can be drawn (quit is set when the run must end)
    REBUILD_RUN_ENDS,  // the target could not be made (reported): the run ends with status 1
};
// Makes the target and everything that depends on its size again (and the
// shaders with "--reload-shaders-on-resize"); the geometry, the textures and
// the buffer images' contents stay when the size does.
rebuild_outcome render_rebuild(renderer *r);

// Clears both images of each buffer pass in the mask to zero, in one
// submission; prints what failed.
vk_error clear_buffer_pass_images(renderer *r, uint32_t pass_mask);

// Before the orderly shut-down: waits, with the hook, for the last submitted
// frame, so that a frame that never finishes ends the program at once
// instead of hanging in the release.
void finish_frame_in_flight(renderer *r);

// The end of every run, whatever ended it: the frame in flight, the
// "--stats" summary, the scene, the once-only objects, the target, the
// device, the window-system objects and the instance. Safe to call after a
// failed start-up and after a rebuild that already released the device.
void renderer_shut_down(renderer *r);
