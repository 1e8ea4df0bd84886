// Frames written while the program runs ("--output"): PNG files named by a
// pattern, or raw RGBA8 frames on standard output for a video encoder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "launcher/png.h"

struct png_pool;

struct frame_output {
    const char *pattern;  // null: nothing is written; "-": raw frames into raw
    int32_t every;        // every K-th frame, from frame 0 on
    FILE *raw;
    bool failed;                  // a frame could not be written: the run ends with status 1
    uint8_t *pixels;              // one frame, packed RGBA, top row first (malloc)
    size_t pixels_size;
    // The raw stream's frame size, set by its first frame: a reader such as
    // ffmpeg takes one size for the whole stream. 0 before the first frame.
    uint32_t raw_width, raw_height;
    // PNG frames' encoders (malloc), started by frame_output_start_encoders;
    // null: each PNG frame is encoded and written on the caller's thread.
    png_pool *encoders;
    // The line that ended the writing (empty while none did), for a box when
    // no console shows it.
    png_failure failure;
};

// True when the pattern names standard output.
bool frame_output_is_raw(const char *pattern);

// Whether the frame is one to write (its failure is the frame writer's to
// know: its thread owns `failed` while it runs).
bool frame_output_wanted(const frame_output *output, int32_t frame);

// The frame's pixel buffer, sized for width by height (kept between frames,
// or a free slot of the encoders, for which this may wait); null when there
// is no memory for it (with one line printed).
uint8_t *frame_output_buffer(frame_output *output, uint32_t width, uint32_t height);

// Writes the buffer as frame number `frame`, made opaque first (alpha 255, as
// the window shows it). False, with one line printed and failed set, when it
// cannot be written, which for the raw stream includes a frame of another
// size than its first (PNG files may change size). With encoders, a PNG
// frame is handed over, and false means an earlier frame failed.
bool write_frame(frame_output *output, uint32_t width, uint32_t height, int32_t frame);

// Starts the encoder threads for PNG frames (nothing for the raw stream);
// without them (no memory, no thread) frames are written as before, on the
// frame thread.
void frame_output_start_encoders(frame_output *output);

// Waits until every frame handed over is written, then stops the encoders.
// False (and failed set) when a frame could not be written (reported).
bool frame_output_finish(frame_output *output);

// Finishes, frees the buffer and closes the raw stream.
void frame_output_release(frame_output *output);
