#include "launcher/png.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/new_file.h"

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t filter_sub = 1, filter_up = 2;
// Signature, IHDR (8 + 13 + 4), the IDAT chunk's frame (8 + 4), IEND (12).
constexpr size_t png_frame_bytes = 8 + 25 + 12 + 12;

bool grow(uint8_t **buffer, size_t *capacity, size_t size)
{
    if (*capacity >= size)
        return true;
    free(*buffer);
    *capacity = 0;
    *buffer = static_cast<uint8_t *>(malloc(size));
    if (*buffer == nullptr)
        return false;
    *capacity = size;
    return true;
}

void put_u32(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// A chunk whose `length` data bytes already sit after its 8-byte head at
// `at`: fills in the head and the CRC; the size of the whole chunk.
size_t finish_chunk(uint8_t *at, const char type[4], uint32_t length)
{
    put_u32(at, length);
    memcpy(at + 4, type, 4);
    put_u32(at + 8 + length, deflate_crc32(0, at + 4, 4 + static_cast<size_t>(length)));
    return 12 + static_cast<size_t>(length);
}

uint32_t magnitude(uint8_t filtered)
{
    return filtered < 128 ? filtered : 256u - filtered;
}

// One row filtered into out (the filter byte first): Sub or Up, whichever
// leaves the smaller sum of magnitudes, the usual cheap guess at what
// deflates better. The first row has no row above: Sub. up is a row of room.
void filter_row(uint8_t *out, const uint8_t *row, const uint8_t *above, size_t stride, uint8_t *up)
{
    uint64_t sub_sum = 0, up_sum = 0;
    uint8_t *sub = out + 1;
    for (size_t i = 0; i < 4 && i < stride; ++i)
        sub[i] = row[i];
    for (size_t i = 4; i < stride; ++i)
        sub[i] = static_cast<uint8_t>(row[i] - row[i - 4]);
    for (size_t i = 0; i < stride; ++i)
        sub_sum += magnitude(sub[i]);
    out[0] = filter_sub;
    if (above == nullptr)
        return;
    for (size_t i = 0; i < stride; ++i)
        up[i] = static_cast<uint8_t>(row[i] - above[i]);
    for (size_t i = 0; i < stride; ++i)
        up_sum += magnitude(up[i]);
    if (up_sum < sub_sum) {
        out[0] = filter_up;
        memcpy(sub, up, stride);
    }
}

// The row as the file holds it: as it is, or a copy with alpha 255.
const uint8_t *file_row(const uint8_t *row, size_t stride, bool opaque, uint8_t *copy)
{
    if (!opaque)
        return row;
    memcpy(copy, row, stride);
    for (size_t i = 3; i < stride; i += 4)
        copy[i] = 255;
    return copy;
}

}  // namespace

bool encode_png(png_scratch *scratch, uint32_t width, uint32_t height, const uint8_t *pixels, bool opaque,
                size_t *file_size)
{
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX)
        return false;
    size_t stride = static_cast<size_t>(width) * 4;
    if ((SIZE_MAX - stride) / (stride + 1) < height)
        return false;
    size_t filtered_size = (stride + 1) * height;
    // The filtered rows, then three rows: the Up candidate and two opaque copies.
    if ((SIZE_MAX - filtered_size) / 3 < stride ||
        !grow(&scratch->filtered, &scratch->filtered_capacity, filtered_size + 3 * stride))
        return false;
    if (scratch->deflate == nullptr && (scratch->deflate = deflate_create()) == nullptr)
        return false;
    size_t bound = deflate_bound(scratch->deflate, filtered_size);
    if (bound > UINT32_MAX / 2 || !grow(&scratch->file, &scratch->file_capacity, bound + png_frame_bytes))
        return false;

    uint8_t *up = scratch->filtered + filtered_size;
    uint8_t *copies[2] = {up + stride, up + 2 * stride};
    const uint8_t *above = nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = file_row(pixels + y * stride, stride, opaque, copies[y % 2]);
        filter_row(scratch->filtered + y * (stride + 1), row, above, stride, up);
        above = row;
    }

    uint8_t *file = scratch->file;
    memcpy(file, png_signature, sizeof png_signature);
    size_t at = sizeof png_signature;
    uint8_t *header = file + at + 8;
    put_u32(header, width);
    put_u32(header + 4, height);
    header[8] = 8;   // bits per sample
    header[9] = 6;   // RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
    at += finish_chunk(file + at, "IHDR", 13);
    size_t stream = deflate_zlib_stream(scratch->deflate, scratch->filtered, filtered_size, file + at + 8, bound);
    if (stream == 0)
        return false;
    at += finish_chunk(file + at, "IDAT", static_cast<uint32_t>(stream));
    at += finish_chunk(file + at, "IEND", 0);
    *file_size = at;
    return true;
}

void release_png_scratch(png_scratch *scratch)
{
    free(scratch->filtered);
    free(scratch->file);
    deflate_free(scratch->deflate);
    *scratch = {};
}

namespace {

// Prints the line and keeps a copy for the caller that asked for one.
void report_failure(png_failure *failure, const char *line)
{
    fputs(line, stdout);
    if (failure != nullptr)
        snprintf(failure->line, sizeof failure->line, "%s", line);
}

bool report_saved(const char *path, save_outcome saved, png_failure *failure)
{
    char line[sizeof(png_failure::line)];
    if (saved.refusal != nullptr)
        snprintf(line, sizeof line, "Could not write %s: %s, and only a regular file is replaced\n", path,
                 saved.refusal);
    else if (saved.error != 0)
        snprintf(line, sizeof line, "Could not write %s: %s\n", path, strerror(saved.error));
    else
        return true;
    report_failure(failure, line);
    return false;
}

}  // namespace

bool write_png_file(const png_scratch *scratch, const char *path, size_t file_size, png_failure *failure)
{
    return report_saved(path, save_replacing_file(path, ".png", scratch->file, file_size), failure);
}

bool write_png_with(png_scratch *scratch, const char *path, uint32_t width, uint32_t height, const uint8_t *pixels,
                    bool opaque, png_failure *failure)
{
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) {
        char line[sizeof(png_failure::line)];
        snprintf(line, sizeof line, "Could not write %s: a picture of %ux%u cannot be a PNG file\n", path, width,
                 height);
        report_failure(failure, line);
        return false;
    }
    size_t size = 0;
    if (!encode_png(scratch, width, height, pixels, opaque, &size))
        return report_saved(path, {ENOMEM, nullptr}, failure);
    return write_png_file(scratch, path, size, failure);
}

bool write_png(const char *path, uint32_t width, uint32_t height, const uint8_t *pixels, png_failure *failure)
{
    png_scratch scratch = {};
    bool written = write_png_with(&scratch, path, width, height, pixels, false, failure);
    release_png_scratch(&scratch);
    return written;
}
