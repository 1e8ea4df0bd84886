// 8-bit RGBA PNG files: our own encoder over a low-level deflate
// (launcher/deflate.h), one filter chosen per row from Sub and Up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/deflate.h"

// What one encoder keeps between frames: the filtered rows, the file being
// made and the deflate state, grown as frames need (malloc).
struct png_scratch {
    uint8_t *filtered;
    size_t filtered_capacity;
    uint8_t *file;
    size_t file_capacity;
    deflate_state *deflate;
};

// Encodes packed RGBA pixels (top row first); alpha is written as 255 when
// `opaque` is set. The file's bytes stay in scratch->file until the next
// call. False without memory or for a picture no PNG file can hold.
bool encode_png(png_scratch *scratch, uint32_t width, uint32_t height, const uint8_t *pixels, bool opaque,
                size_t *file_size);
void release_png_scratch(png_scratch *scratch);

// Writes packed RGBA pixels (top row first) to path: into a temporary file
// created new beside it (no link followed), which then takes the name,
// replacing a regular file or a link to one (the link itself rather than the
// file it points to); anything else at the name (a FIFO, a device, a folder,
// a link to one of them or to nothing) stays. Returns false, with one line
// printed that names the file and the reason, when it cannot; nothing is
// left behind then.
// The printed line is also copied into `failure` when it is given (the
// frames' writer keeps it for a box on Windows).
struct png_failure {
    char line[4200];  // a name of up to 4096 bytes and its reason
};
bool write_png(const char *path, uint32_t width, uint32_t height, const uint8_t *pixels,
               png_failure *failure = nullptr);
// Saves the file that encode_png left in scratch as path, as write_png does.
bool write_png_file(const png_scratch *scratch, const char *path, size_t file_size, png_failure *failure = nullptr);
// The same as write_png with an encoder's scratch, the alpha made 255 when `opaque` is set.
bool write_png_with(png_scratch *scratch, const char *path, uint32_t width, uint32_t height, const uint8_t *pixels,
                    bool opaque, png_failure *failure = nullptr);
