// The output frames' writer: a thread that reads a copied picture from
// host-visible memory, packs it and writes it (raw) or hands it to the PNG
// encoders, one frame at a time, so that the frame thread does no work per
// pixel. It alone touches the frame_output record while it runs; the frame
// thread waits for it only to post the next frame, to reuse the memory the
// writer reads, and at the end.
#pragma once

#include <cstdint>

#include "launcher/frame_output.h"

struct platform_lock;
struct platform_thread;

struct frame_writer_job {
    const uint8_t *picture;  // the mapped copy, row_pitch bytes a row
    uint64_t row_pitch;
    uint32_t width, height;
    bool swap_red_blue;
    int32_t frame;
    uint32_t image;  // which read-back image the picture is in
};

struct frame_writer {
    platform_lock *lock;
    platform_thread *thread;  // null: frames are written on the caller's thread
    frame_output *output;
    frame_writer_job job;
    bool has_job;   // posted or being written
    bool failed;    // a frame could not be written (reported): no later one is
    bool stopping;
};

// Starts the thread; without one (no memory, no thread) every post writes at once.
void frame_writer_start(frame_writer *writer, frame_output *output);
// Waits until the writer is free, then hands it the job. False when an
// earlier frame (or this one, written at once) failed.
bool frame_writer_post(frame_writer *writer, const frame_writer_job *job);
// Waits until no job reads the given read-back image.
void frame_writer_wait_for_image(frame_writer *writer, uint32_t image);
// Waits until every posted frame is written; false when one failed.
bool frame_writer_drain(frame_writer *writer);
bool frame_writer_failed(frame_writer *writer);
// Drains, ends the thread and frees the lock.
void frame_writer_stop(frame_writer *writer);
