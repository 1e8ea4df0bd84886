// Texture files: read safely, checked as PNG (png_check.h) and decoded by
// stb_image built for PNG alone (stb_png.cpp), into RGBA8 with the file's
// bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest texture file accepted, and the pixel budget of one texture.
constexpr uint64_t max_texture_file_bytes = 256ull * 1024 * 1024;
constexpr uint64_t max_texture_pixels = 64ull * 1024 * 1024;

struct texture_pixels {
    uint8_t *pixels;  // width x height x 4 bytes; free with free_texture_pixels
    uint32_t width, height;
};

struct texture_refusal {
    const char *problem;  // nullptr when the texture was decoded
    bool missing;         // the file does not exist: no reason is printed for it
};

texture_refusal load_texture_file(const char *path, uint32_t max_dimension, texture_pixels *out);
void free_texture_pixels(texture_pixels *texture);
// Turns the rows over: the file's top row first.
void flip_texture_rows(uint8_t *pixels, uint32_t width, uint32_t height);
