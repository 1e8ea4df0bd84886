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

struct error_overlay {
    std::vector<std::string> messages;  // empty: nothing shown
    // The painted band in host-visible memory, for the size and messages
    // of painted_key; made again when either changes.
    vk_buffer band;
    uint32_t band_height;
    uint64_t painted_key;  // 0: nothing painted
    bool cannot_show_reported;
};

struct renderer;

// What the window shows from now on; an empty list takes the band away.
void overlay_show(renderer *r, std::vector<std::string> messages);
// Paints the band if it must be (the GPU is done with the last frame's
// copy by then: call after the target's begin_frame), and records its copy
// into image image_index, which is in *layout; *layout becomes the one the
// copy leaves. Nothing without messages or on a target it cannot write.
void record_error_overlay(renderer *r, uint32_t image_index, VkImageLayout *layout);
// The device's part (the band); the messages stay.
void release_error_overlay(renderer *r);
