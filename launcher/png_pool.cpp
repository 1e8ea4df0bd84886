#include "launcher/png_pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/platform_threads.h"

namespace {

// The queued slot that comes first, or null. Under the lock.
png_slot *first_queued(png_pool *pool)
{
    png_slot *first = nullptr;
    for (uint32_t k = 0; k < pool->slot_count; ++k) {
        png_slot *slot = &pool->slots[k];
        if (slot->state == PNG_SLOT_QUEUED && (first == nullptr || slot->sequence < first->sequence))
            first = slot;
    }
    return first;
}

png_slot *slot_in(png_pool *pool, png_slot_state state)
{
    for (uint32_t k = 0; k < pool->slot_count; ++k)
        if (pool->slots[k].state == state)
            return &pool->slots[k];
    return nullptr;
}

// Encodes a slot without the lock (it is this encoder's alone), then waits
// for its turn and writes it, unless an earlier frame failed.
void encode_and_write(png_encoder *encoder, png_slot *slot)
{
    png_pool *pool = encoder->pool;
    size_t size = 0;
    bool encoded = encode_png(&encoder->scratch, slot->width, slot->height, slot->pixels, true, &size);

    platform_lock_hold(pool->lock);
    while (pool->next_written != slot->sequence)
        platform_lock_wait(pool->lock);
    bool write = !pool->failed;
    platform_lock_release(pool->lock);

    // Only the frame whose turn it is writes, so the files come in order.
    if (write) {
        bool written = encoded ? write_png_file(&encoder->scratch, slot->name, size, &pool->failure)
                               : write_png_with(&encoder->scratch, slot->name, slot->width, slot->height,
                                                slot->pixels, true, &pool->failure);
        write = written;
    }

    platform_lock_hold(pool->lock);
    if (!write)
        pool->failed = true;
    ++pool->next_written;
    slot->state = PNG_SLOT_FREE;
    platform_lock_wake_all(pool->lock);
    platform_lock_release(pool->lock);
}

void run_encoder(void *context)
{
    png_encoder *encoder = static_cast<png_encoder *>(context);
    png_pool *pool = encoder->pool;
    platform_lock_hold(pool->lock);
    for (;;) {
        png_slot *slot = first_queued(pool);
        if (slot == nullptr) {
            if (pool->stopping)
                break;
            platform_lock_wait(pool->lock);
            continue;
        }
        slot->state = PNG_SLOT_ENCODING;
        platform_lock_release(pool->lock);
        encode_and_write(encoder, slot);
        platform_lock_hold(pool->lock);
    }
    platform_lock_release(pool->lock);
}

void stop_encoders(png_pool *pool)
{
    platform_lock_hold(pool->lock);
    pool->stopping = true;
    platform_lock_wake_all(pool->lock);
    platform_lock_release(pool->lock);
    for (uint32_t k = 0; k < pool->encoder_count; ++k) {
        platform_thread_join(pool->encoders[k].thread);
        release_png_scratch(&pool->encoders[k].scratch);
    }
    pool->encoder_count = 0;
}

}  // namespace

uint32_t png_pool_default_threads()
{
    uint32_t cores = platform_core_count();
    uint32_t threads = cores > 2 ? cores - 2 : 1;
    return threads < png_pool_max_threads ? threads : png_pool_max_threads;
}

bool png_pool_start(png_pool *pool, uint32_t threads)
{
    *pool = {};
    if (threads < 1)
        threads = 1;
    if (threads > png_pool_max_threads)
        threads = png_pool_max_threads;
    pool->lock = platform_lock_create();
    if (pool->lock == nullptr)
        return false;
    // Two slots beyond the encoders: one filling while every encoder works,
    // one queued behind them. Set before any encoder looks at the slots.
    pool->slot_count = threads + 2;
    for (uint32_t k = 0; k < threads; ++k) {
        png_encoder *encoder = &pool->encoders[pool->encoder_count];
        encoder->pool = pool;
        encoder->thread = platform_thread_start(run_encoder, encoder);
        if (encoder->thread == nullptr)
            break;
        ++pool->encoder_count;
    }
    if (pool->encoder_count == 0) {
        platform_lock_free(pool->lock);
        *pool = {};
        return false;
    }
    return true;
}

uint8_t *png_pool_fill(png_pool *pool, uint32_t width, uint32_t height)
{
    platform_lock_hold(pool->lock);
    png_slot *slot = slot_in(pool, PNG_SLOT_FILLING);
    while (slot == nullptr && (slot = slot_in(pool, PNG_SLOT_FREE)) == nullptr)
        platform_lock_wait(pool->lock);
    slot->state = PNG_SLOT_FILLING;
    platform_lock_release(pool->lock);

    // A filling slot is the frame thread's alone.
    size_t size = static_cast<size_t>(width) * height * 4;
    if (slot->capacity < size) {
        free(slot->pixels);
        slot->capacity = 0;
        slot->pixels = static_cast<uint8_t *>(malloc(size));
        if (slot->pixels == nullptr)
            return nullptr;
        slot->capacity = size;
    }
    slot->width = width;
    slot->height = height;
    return slot->pixels;
}

bool png_pool_queue(png_pool *pool, const char *name)
{
    platform_lock_hold(pool->lock);
    png_slot *slot = slot_in(pool, PNG_SLOT_FILLING);
    if (slot != nullptr) {
        snprintf(slot->name, sizeof slot->name, "%s", name);
        slot->sequence = pool->next_sequence++;
        slot->state = PNG_SLOT_QUEUED;
        platform_lock_wake_all(pool->lock);
    }
    bool failed = pool->failed || slot == nullptr;
    platform_lock_release(pool->lock);
    return !failed;
}

bool png_pool_finish(png_pool *pool)
{
    if (pool->lock == nullptr)
        return !pool->failed;
    // The encoders end once the queue is empty, so every queued frame is done first.
    stop_encoders(pool);
    bool failed = pool->failed;
    for (uint32_t k = 0; k < pool->slot_count; ++k)
        free(pool->slots[k].pixels);
    platform_lock_free(pool->lock);
    png_failure failure = pool->failure;
    *pool = {};
    pool->failure = failure;  // the caller's to show
    return !failed;
}
