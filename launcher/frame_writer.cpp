#include "launcher/frame_writer.h"

#include "launcher/bmp.h"
#include "launcher/platform_threads.h"

namespace {

// Writes one picture through the record: packed, made opaque, then written
// (false, reported, when it cannot be).
bool write_picture(frame_output *output, const frame_writer_job *job)
{
    uint8_t *pixels = frame_output_buffer(output, job->width, job->height);
    if (pixels == nullptr)
        return false;
    read_back_rgba(pixels, job->picture, job->width, job->height, job->row_pitch, job->swap_red_blue);
    return write_frame(output, job->width, job->height, job->frame);
}

void run_writer(void *context)
{
    frame_writer *writer = static_cast<frame_writer *>(context);
    platform_lock_hold(writer->lock);
    for (;;) {
        while (!writer->has_job && !writer->stopping)
            platform_lock_wait(writer->lock);
        if (!writer->has_job)
            break;
        frame_writer_job job = writer->job;
        bool skip = writer->failed;
        platform_lock_release(writer->lock);
        bool written = skip || write_picture(writer->output, &job);
        platform_lock_hold(writer->lock);
        if (!written)
            writer->failed = true;
        writer->has_job = false;
        platform_lock_wake_all(writer->lock);
    }
    platform_lock_release(writer->lock);
}

// Under the lock: until the posted job is done.
void wait_for_job(frame_writer *writer)
{
    while (writer->has_job)
        platform_lock_wait(writer->lock);
}

}  // namespace

void frame_writer_start(frame_writer *writer, frame_output *output)
{
    *writer = {};
    writer->output = output;
    writer->failed = output->failed;
    writer->lock = platform_lock_create();
    if (writer->lock == nullptr)
        return;
    writer->thread = platform_thread_start(run_writer, writer);
    if (writer->thread == nullptr) {
        platform_lock_free(writer->lock);
        writer->lock = nullptr;
    }
}

bool frame_writer_post(frame_writer *writer, const frame_writer_job *job)
{
    if (writer->thread == nullptr) {
        if (writer->output->failed)
            return false;
        return write_picture(writer->output, job);
    }
    platform_lock_hold(writer->lock);
    wait_for_job(writer);
    bool failed = writer->failed;
    if (!failed) {
        writer->job = *job;
        writer->has_job = true;
        platform_lock_wake_all(writer->lock);
    }
    platform_lock_release(writer->lock);
    return !failed;
}

void frame_writer_wait_for_image(frame_writer *writer, uint32_t image)
{
    if (writer->thread == nullptr)
        return;
    platform_lock_hold(writer->lock);
    while (writer->has_job && writer->job.image == image)
        platform_lock_wait(writer->lock);
    platform_lock_release(writer->lock);
}

bool frame_writer_drain(frame_writer *writer)
{
    if (writer->thread == nullptr)
        return !(writer->output != nullptr && writer->output->failed);
    platform_lock_hold(writer->lock);
    wait_for_job(writer);
    bool failed = writer->failed;
    platform_lock_release(writer->lock);
    return !failed;
}

bool frame_writer_failed(frame_writer *writer)
{
    if (writer->thread == nullptr)
        return writer->output != nullptr && writer->output->failed;
    platform_lock_hold(writer->lock);
    bool failed = writer->failed;
    platform_lock_release(writer->lock);
    return failed;
}

void frame_writer_stop(frame_writer *writer)
{
    if (writer->thread != nullptr) {
        platform_lock_hold(writer->lock);
        wait_for_job(writer);
        writer->stopping = true;
        platform_lock_wake_all(writer->lock);
        platform_lock_release(writer->lock);
        platform_thread_join(writer->thread);
        platform_lock_free(writer->lock);
    }
    *writer = {};
}
