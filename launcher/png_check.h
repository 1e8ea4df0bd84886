// The check of a texture file before the PNG decoder sees it. Texture
// folders are untrusted, so a file must be a well-formed PNG whose image
// data inflates to exactly the size its header declares (a zlib bomb is
// refused after that many bytes) and whose palette indices all name a
// palette entry.
#pragma once

#include <cstddef>
#include <cstdint>

struct png_header {
    uint32_t width, height;
    uint8_t bit_depth, color_type, interlace;
    uint32_t palette_entries;  // 0 without a PLTE chunk
};

// Bytes of the inflated image data of a PNG of this header: per pass of the
// interlacing, one filter byte and the packed samples per row. 0 when the
// header is not one of PNG's valid combinations.
uint64_t png_raw_size(const png_header *header);

// nullptr when the file may be decoded; otherwise why not, phrased to follow
// the file's name ("is not a PNG file", "has ..."). The header is filled as
// far as it was read.
const char *png_problem(const uint8_t *data, size_t size, uint32_t max_dimension, uint64_t max_pixels,
                        png_header *header);
