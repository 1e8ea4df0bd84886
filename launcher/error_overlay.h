// The errors of a failed reload or set-up, shown in the window over the
// last good picture until a save fixes them. The band is copied into the
// window's image after the frame's read-back, so that screenshots, output
// frames and the keyboard texture never contain it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "vk_utils/vk_memory.h"
#include "vk_utils/vk_render_essentials.h"

struct error_overlay {
    std::vector<std::string> messages;  // empty: nothing shown
    // The painted band in host-visible memory, for the size and messages
    // of painted_key; made again when either changes.
    vk_buffer band;
    uint32_t band_height;
    uint64_t painted_key;  // 0: nothing painted
    bool cannot_show_reported;
    // Nothing is set up, but the window must show the messages: a frame of
    // the band alone is due.
    bool message_frame_due;
    bool from_setup;  // the messages are a failed set-up's: a set-up that succeeds takes them away
};

struct renderer;

// What the window shows from now on; an empty list takes the band away.
void overlay_show(renderer *r, std::vector<std::string> messages);
// Paints the band if it must be (the GPU is done with the last frame's
// copy by then: call after the target's begin_frame), and records its copy
// into image image_index, which is in *layout; *layout becomes the one the
// copy leaves. Nothing without messages or on a target it cannot write.
void record_error_overlay(renderer *r, vk_render_essentials *ess, uint32_t image_index, VkImageLayout *layout);
// While nothing is set up: one frame of a dark window with the band, with
// essentials of its own that go again once it is shown. False after a
// failure of the target (reported); the run goes on either way.
bool draw_message_frame(renderer *r);
// The device's part (the band); the messages stay.
void release_error_overlay(renderer *r);
