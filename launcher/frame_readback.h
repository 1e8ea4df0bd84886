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
};

// Decides what this frame reads back and records the copy of the target's
// image (in the colour-attachment layout); *layout is the image's layout
// afterwards. A screenshot that cannot be had is reported and dropped.
frame_readback_plan record_frame_readback(renderer *r, uint32_t image_index, VkImageLayout *layout);

// After the frame's submission: waits for it and saves the screenshot and
// writes the output frame. False when the run must end (reported).
bool finish_frame_readback(renderer *r, const frame_readback_plan *plan);

void release_frame_readback(renderer *r);
