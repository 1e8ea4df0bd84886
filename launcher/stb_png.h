// The PNG decoder: stb_image compiled for PNG alone (stb_png.cpp), its
// symbols kept inside that file.
#pragma once

#include <cstddef>
#include <cstdint>

// RGBA8 pixels with the file's bottom row first, or nullptr; free with free_png_pixels.
uint8_t *decode_png_rgba(const uint8_t *data, size_t size, int *width, int *height);
void free_png_pixels(uint8_t *pixels);
// Inflates a zlib stream into exactly `capacity` bytes at most: the count
// written, or -1 for a damaged stream or one that wants more room.
int inflate_bounded(const uint8_t *stream, size_t size, uint8_t *out, size_t capacity);
