// The copy of a drawn picture back to the host, for a screenshot (Z) and for
// "--output": recorded in the frame's own command buffer, after the image
// pass and before the image moves to the present layout, into a
// host-visible image that is kept while the target's size stays.
#pragma once

#include "launcher/renderer.h"

struct frame_readback_plan {
    bool screenshot;  // a screenshot was asked for and can be taken from this frame
    bool output;      // "--output" wants this frame and it can be read
    bool failed;      // the frame ends the run once submitted (reported)
    uint32_t image;   // the read-back image the copy goes into
};

// Decides what this frame reads back and records the copy of the target's
// image (in the colour-attachment layout); *layout is the image's layout
// afterwards. A screenshot that cannot be had is reported and dropped.
frame_readback_plan record_frame_readback(renderer *r, uint32_t image_index, VkImageLayout *layout);

// After the frame's submission: writes the output frame still pending from
// an earlier frame, then keeps this frame's output pending; a screenshot's
// frame is waited for, saved and written at once. False when the run must
// end (reported).
bool finish_frame_readback(renderer *r, const frame_readback_plan *plan);

// The frame submitted last is done on the GPU (the caller waited for it).
void frame_readback_caught_up(renderer *r);

// Writes the pending output frame, waiting for the GPU first if need be:
// before the read-back images go, and when the run ends. False when it
// could not be written (reported).
bool flush_frame_readback(renderer *r);

void release_frame_readback(renderer *r);
