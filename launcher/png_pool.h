// The PNG frames of "--output", encoded off the frame thread: a few encoder
// threads, a fixed number of frame slots (so that memory stays bounded: the
// frame thread waits for a free slot), and the files written in frame
// order. A frame that cannot be written is reported by its encoder, with
// the file's name, and no later frame is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/png.h"

struct platform_lock;
struct platform_thread;

constexpr uint32_t png_pool_max_threads = 8;
constexpr uint32_t png_pool_max_slots = png_pool_max_threads + 2;
constexpr size_t png_pool_name_size = 4096;

enum png_slot_state : uint8_t {
    PNG_SLOT_FREE,
    PNG_SLOT_FILLING,  // the frame thread fills its pixels
    PNG_SLOT_QUEUED,
    PNG_SLOT_ENCODING,
};

struct png_slot {
    uint8_t *pixels;  // malloc, kept while frames keep their size
    size_t capacity;
    uint32_t width, height;
    uint64_t sequence;  // the order of writing
    png_slot_state state;
    char name[png_pool_name_size];
};

struct png_pool;

struct png_encoder {
    png_pool *pool;
    png_scratch scratch;
    platform_thread *thread;
};

struct png_pool {
    platform_lock *lock;
    png_encoder encoders[png_pool_max_threads];
    uint32_t encoder_count;
    png_slot slots[png_pool_max_slots];
    uint32_t slot_count;
    uint64_t next_sequence;  // given to the next queued frame
    uint64_t next_written;   // the frame whose turn it is to be written
    bool failed;             // a frame could not be written
    // Its line; written by the one encoder whose turn it was, kept by finish.
    png_failure failure;
    bool stopping;
};

// The encoder count for this machine: the cores beyond two (the frame thread
// and the driver's own work), from 1 to png_pool_max_threads.
uint32_t png_pool_default_threads();

// Starts `threads` encoders (clamped to 1..max); false when not even one
// could be started (nothing is left running then).
bool png_pool_start(png_pool *pool, uint32_t threads);

// A free slot's pixel buffer for a frame of this size, waiting for one to
// come free; the same slot until it is queued. Null without memory.
uint8_t *png_pool_fill(png_pool *pool, uint32_t width, uint32_t height);

// Queues the filled slot to be written as `name`; false once any frame has
// failed (which its encoder has reported).
bool png_pool_queue(png_pool *pool, const char *name);

// Waits until every queued frame is written (or dropped after a failure),
// stops the encoders and frees everything. False when a frame failed.
bool png_pool_finish(png_pool *pool);
