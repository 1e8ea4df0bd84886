// 8-bit RGBA PNG files, through stb_image_write.
#pragma once

#include <cstdint>

// Writes packed RGBA pixels (top row first) to path. Returns false, with one
// line printed that names the file and the reason, when it cannot; a file
// that was begun is removed again.
bool write_png(const char *path, uint32_t width, uint32_t height, const uint8_t *pixels);
