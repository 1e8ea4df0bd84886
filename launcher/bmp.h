// 32-bit BMP files with a version 4 header, rows stored top row first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t bmp_header_size = 122;

std::array<uint8_t, bmp_header_size> bmp_header(uint32_t width, uint32_t height);

// Copies a linear image's rows (row_pitch bytes apart) into tightly packed
// RGBA, swapping the first and third byte of each texel when swap_red_blue.
void read_back_rgba(uint8_t *out, const uint8_t *picture, uint32_t width, uint32_t height, uint64_t row_pitch,
                    bool swap_red_blue);

// A run's screenshot numbering, kept by whoever takes the screenshots.
struct screenshot_counter {
    // The first number the next screenshot may get: "screenshot_%u.bmp" with
    // this number, or a higher one when that name is taken.
    uint32_t next_index;
};

// Writes RGBA pixels (top row first) as a new screenshot file under the next
// free number (see launcher/new_file.h), and moves the counter past it.
// Returns false, with one line printed, no file left behind and the counter
// unchanged, when it cannot.
bool write_bmp(screenshot_counter *counter, uint32_t width, uint32_t height, const uint8_t *pixels);
