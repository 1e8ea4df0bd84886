#include "launcher/frame_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/output_pattern.h"
#include "launcher/png.h"
#include "launcher/png_pool.h"

bool frame_output_is_raw(const char *pattern)
{
    return pattern != nullptr && strcmp(pattern, "-") == 0;
}

bool frame_output_wanted(const frame_output *output, int32_t frame)
{
    return output->pattern != nullptr && output->every > 0 && frame % output->every == 0;
}

void frame_output_start_encoders(frame_output *output)
{
    if (output->pattern == nullptr || frame_output_is_raw(output->pattern) || output->encoders != nullptr)
        return;
    png_pool *pool = static_cast<png_pool *>(malloc(sizeof(png_pool)));
    if (pool != nullptr && png_pool_start(pool, png_pool_default_threads())) {
        output->encoders = pool;
        return;
    }
    free(pool);
}

bool frame_output_finish(frame_output *output)
{
    if (output->encoders != nullptr) {
        if (!png_pool_finish(output->encoders)) {
            if (output->failure.line[0] == '\0')
                output->failure = output->encoders->failure;
            output->failed = true;
        }
        free(output->encoders);
        output->encoders = nullptr;
    }
    return !output->failed;
}

namespace {

// Alpha 255 in every pixel, a word at a time (the byte order does not matter:
// the mask is the same bytes).
void make_opaque(uint8_t *pixels, size_t size)
{
    const uint8_t mask_bytes[4] = {0, 0, 0, 255};
    uint32_t mask;
    memcpy(&mask, mask_bytes, 4);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t v;
        memcpy(&v, pixels + i, 4);
        v |= mask;
        memcpy(pixels + i, &v, 4);
    }
}

// Prints the line that ends the writing and keeps it.
void fail_with(frame_output *output, const char *line)
{
    fputs(line, stdout);
    if (output->failure.line[0] == '\0')
        snprintf(output->failure.line, sizeof output->failure.line, "%s", line);
    output->failed = true;
}

void report_no_memory(frame_output *output, uint32_t width, uint32_t height)
{
    char line[96];
    snprintf(line, sizeof line, "Could not write frames: no memory for a %ux%u frame\n", width, height);
    fail_with(output, line);
}

void report_long_name(frame_output *output, int32_t frame)
{
    char line[96];
    snprintf(line, sizeof line, "Could not write frame %d: the name made from --output is too long\n", frame);
    fail_with(output, line);
}

}  // namespace

uint8_t *frame_output_buffer(frame_output *output, uint32_t width, uint32_t height)
{
    size_t size = static_cast<size_t>(width) * height * 4;
    if (output->encoders != nullptr) {
        // The slot's buffer stands in for the record's own until it is handed over.
        output->pixels = nullptr;
        output->pixels_size = 0;
        uint8_t *slot = png_pool_fill(output->encoders, width, height);
        if (slot == nullptr) {
            report_no_memory(output, width, height);
            return nullptr;
        }
        return slot;
    }
    if (output->pixels_size != size) {
        free(output->pixels);
        output->pixels_size = 0;
        output->pixels = static_cast<uint8_t *>(malloc(size));
        if (output->pixels == nullptr) {
            report_no_memory(output, width, height);
            return nullptr;
        }
        output->pixels_size = size;
    }
    return output->pixels;
}

namespace {

bool hand_over_png(frame_output *output, int32_t frame)
{
    char name[png_pool_name_size];
    if (!format_output_name(name, sizeof name, output->pattern, frame)) {
        report_long_name(output, frame);
        return false;
    }
    // The encoder makes the frame opaque as it filters the rows.
    if (!png_pool_queue(output->encoders, name)) {
        output->failed = true;
        return false;
    }
    return true;
}

}  // namespace

bool write_frame(frame_output *output, uint32_t width, uint32_t height, int32_t frame)
{
    if (output->encoders != nullptr)
        return hand_over_png(output, frame);
    uint8_t *pixels = output->pixels;
    size_t size = static_cast<size_t>(width) * height * 4;
    if (pixels == nullptr || output->pixels_size != size)
        return false;
    make_opaque(pixels, size);

    if (frame_output_is_raw(output->pattern)) {
        if (output->raw_width != 0 && (width != output->raw_width || height != output->raw_height)) {
            char line[160];
            snprintf(line, sizeof line,
                     "--output -: the window changed from %ux%u to %ux%u; a raw stream keeps one frame size\n",
                     output->raw_width, output->raw_height, width, height);
            fail_with(output, line);
            return false;
        }
        output->raw_width = width;
        output->raw_height = height;
        if (output->raw == nullptr || fwrite(pixels, 1, size, output->raw) != size || fflush(output->raw) != 0) {
            char line[160];
            snprintf(line, sizeof line, "Could not write frame %d to standard output: %s\n", frame,
                     strerror(errno ? errno : EIO));
            fail_with(output, line);
            return false;
        }
        return true;
    }
    char name[4096];
    if (!format_output_name(name, sizeof name, output->pattern, frame)) {
        report_long_name(output, frame);
        return false;
    }
    if (!write_png(name, width, height, pixels, &output->failure)) {
        output->failed = true;
        return false;
    }
    return true;
}

void frame_output_release(frame_output *output)
{
    frame_output_finish(output);
    free(output->pixels);
    output->pixels = nullptr;
    output->pixels_size = 0;
    if (output->raw != nullptr)
        fclose(output->raw);
    output->raw = nullptr;
}
