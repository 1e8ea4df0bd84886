// The error lines that the window shows over its picture: how many fit,
// how long ones wrap, and the pixels of the band that holds them, drawn
// with the program's own 5x7 font. Pure logic: no device, no window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct overlay_geometry {
    uint32_t scale;      // each font pixel is scale x scale pixels
    uint32_t cell_width;  // one character, its spacing included
    uint32_t cell_height;
    uint32_t padding;    // around the text, inside the band
    uint32_t columns;    // characters that fit in a line
    uint32_t rows;       // lines that fit in the window
};

// For a window of this size; columns or rows 0 when nothing fits.
overlay_geometry overlay_geometry_for(uint32_t width, uint32_t height);

// The messages as the band shows them: characters outside printable ASCII
// become '?', long lines wrap (the rest indented by two), and when they do
// not all fit, the last row says how many more lines the terminal has.
std::vector<std::string> fit_overlay_lines(const std::vector<std::string> &messages, uint32_t columns,
                                           uint32_t rows);

// The band's height in pixels for this many lines (0 for none).
uint32_t overlay_band_height(const overlay_geometry &geometry, uint32_t line_count);

// Paints the band, width pixels wide and overlay_band_height tall, four
// bytes a pixel in the order the window's images keep them (blue first
// when bgra): light text on an opaque dark backing, readable over any
// picture.
void paint_overlay_band(uint8_t *pixels, uint32_t width, const overlay_geometry &geometry,
                        const std::vector<std::string> &lines, bool bgra);

// True when font pixel (x, y) of the character is set; x below 5, y below 7.
bool overlay_font_pixel(char c, uint32_t x, uint32_t y);
