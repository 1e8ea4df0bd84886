// 8-bit RGBA PNG files, through stb_image_write.
#pragma once

#include <cstdint>

// Writes packed RGBA pixels (top row first) to path: into a temporary file
// created new beside it (no link followed), which then takes the name,
// replacing a regular file or a link to one (the link itself rather than the
// file it points to); anything else at the name (a FIFO, a device, a folder,
// a link to one of them or to nothing) stays. Returns false, with one line
// printed that names the file and the reason, when it cannot; nothing is
// left behind then.
bool write_png(const char *path, uint32_t width, uint32_t height, const uint8_t *pixels);
