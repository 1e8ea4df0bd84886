#include "launcher/png_check.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/stb_png.h"

namespace {
constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct pass_shape {
    uint32_t x0, y0, dx, dy;
};
// Adam7; a file without interlacing is the one pass (0, 0, 1, 1).
constexpr pass_shape adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr pass_shape whole = {0, 0, 1, 1};

uint32_t big_endian(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

constexpr std::array<uint32_t, 256> crc_table()
{
    std::array<uint32_t, 256> table = {};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> crc_entries = crc_table();

uint32_t crc32_of(const uint8_t *data, size_t size)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = crc_entries[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t channels_of(uint8_t color_type)
{
    switch (color_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

bool valid_depth(uint8_t color_type, uint8_t depth)
{
    switch (color_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

uint32_t pass_extent(uint32_t size, uint32_t start, uint32_t step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

uint64_t row_bytes(const png_header *h, uint32_t width)
{
    return (static_cast<uint64_t>(width) * channels_of(h->color_type) * h->bit_depth + 7) / 8;
}

const pass_shape *passes_of(const png_header *h, int *count)
{
    *count = h->interlace ? 7 : 1;
    return h->interlace ? adam7 : &whole;
}

// The PNG filters, undone in place on one row, given the row above (or zeros).
void unfilter(uint8_t filter, uint8_t *row, const uint8_t *prior, size_t size, size_t bpp)
{
    for (size_t i = 0; i < size; ++i) {
        int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        int add = 0;
        switch (filter) {
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) / 2; break;
        case 4: {
            int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
            add = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            break;
        }
        default: break;
        }
        row[i] = static_cast<uint8_t>(row[i] + add);
    }
}

// Walks the inflated rows: every filter byte must be one of the five
// filters; for a palette image, every index must name a palette entry.
const char *check_rows(const png_header *h, uint8_t *raw)
{
    int pass_count = 0;
    const pass_shape *passes = passes_of(h, &pass_count);
    bool palette = h->color_type == 3;
    for (int p = 0; p < pass_count; ++p) {
        uint32_t width = pass_extent(h->width, passes[p].x0, passes[p].dx);
        uint32_t height = pass_extent(h->height, passes[p].y0, passes[p].dy);
        if (width == 0 || height == 0)
            continue;
        size_t bytes = static_cast<size_t>(row_bytes(h, width));
        std::unique_ptr<uint8_t[]> zeros(palette ? new (std::nothrow) uint8_t[bytes]() : nullptr);
        if (palette && !zeros)
            return "cannot be checked: out of memory";
        const uint8_t *prior = zeros.get();
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t filter = raw[0];
            uint8_t *row = raw + 1;
            if (filter > 4)
                return "has a row with an unknown filter type";
            if (palette) {
                unfilter(filter, row, prior, bytes, 1);
                for (uint32_t x = 0; x < width; ++x) {
                    uint32_t bit = x * h->bit_depth;
                    uint32_t index = (row[bit / 8] >> (8 - h->bit_depth - bit % 8)) & ((1u << h->bit_depth) - 1);
                    if (index >= h->palette_entries)
                        return "has a palette index past the entries of its PLTE chunk";
                }
                prior = row;
            }
            raw += 1 + bytes;
        }
    }
    return nullptr;
}

const char *check_header(const uint8_t *data, uint32_t length, uint32_t max_dimension, uint64_t max_pixels,
                         png_header *h)
{
    if (length != 13)
        return "has an IHDR chunk of the wrong length";
    h->width = big_endian(data);
    h->height = big_endian(data + 4);
    h->bit_depth = data[8];
    h->color_type = data[9];
    h->interlace = data[12];
    if (h->width == 0 || h->height == 0)
        return "has no pixels";
    if (h->width > INT32_MAX || h->height > INT32_MAX)
        return "declares a size beyond what PNG allows";
    if (!valid_depth(h->color_type, h->bit_depth))
        return "has a colour type and bit depth that PNG does not define";
    if (data[10] != 0 || data[11] != 0 || h->interlace > 1)
        return "uses a compression, filter or interlace method that PNG does not define";
    if (h->width > max_dimension || h->height > max_dimension)
        return "is larger than the device allows";
    if (static_cast<uint64_t>(h->width) * h->height > max_pixels)
        return "has too many pixels";
    return nullptr;
}

bool is_type(const uint8_t *type, const char *name)
{
    return memcmp(type, name, 4) == 0;
}
}  // namespace

uint64_t png_raw_size(const png_header *h)
{
    if (!valid_depth(h->color_type, h->bit_depth) || h->width == 0 || h->height == 0)
        return 0;
    int pass_count = 0;
    const pass_shape *passes = passes_of(h, &pass_count);
    uint64_t total = 0;
    for (int p = 0; p < pass_count; ++p) {
        uint32_t width = pass_extent(h->width, passes[p].x0, passes[p].dx);
        uint32_t height = pass_extent(h->height, passes[p].y0, passes[p].dy);
        if (width != 0 && height != 0)
            total += static_cast<uint64_t>(height) * (1 + row_bytes(h, width));
    }
    return total;
}

const char *png_problem(const uint8_t *data, size_t size, uint32_t max_dimension, uint64_t max_pixels,
                        png_header *header)
{
    *header = {};
    if (size < sizeof signature || memcmp(data, signature, sizeof signature) != 0)
        return "is not a PNG file (no PNG signature)";

    // The chunks: IHDR first, PLTE before the image data, the IDAT chunks
    // in one run, IEND last; every length inside the file, every CRC right.
    size_t at = sizeof signature;
    bool seen_header = false, seen_end = false, seen_palette = false;
    size_t idat_first = 0, idat_total = 0, idat_runs = 0;
    bool in_idat = false;
    while (at < size && !seen_end) {
        if (size - at < 12)
            return "ends inside a chunk";
        uint32_t length = big_endian(data + at);
        const uint8_t *type = data + at + 4;
        if (length > INT32_MAX || length > size - at - 12)
            return "has a chunk that claims more bytes than the file holds";
        const uint8_t *body = data + at + 8;
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION  // a fuzzer's mutations would rarely get past the CRCs
        if (crc32_of(type, length + 4) != big_endian(body + length))
            return "has a chunk whose CRC does not match (a damaged file)";
#endif
        if (!seen_header && !is_type(type, "IHDR"))
            return "does not start with an IHDR chunk";

        if (is_type(type, "IHDR")) {
            if (seen_header)
                return "has a second IHDR chunk";
            seen_header = true;
            if (const char *problem = check_header(body, length, max_dimension, max_pixels, header))
                return problem;
        } else if (is_type(type, "PLTE")) {
            uint32_t entries = length / 3;
            if (seen_palette || idat_runs != 0)
                return "has a PLTE chunk out of place";
            if (length % 3 != 0 || entries == 0 || entries > 256)
                return "has a PLTE chunk of a wrong length";
            if (header->color_type == 3 && entries > (1u << header->bit_depth))
                return "has more palette entries than its bit depth can index";
            seen_palette = true;
            header->palette_entries = entries;
        } else if (is_type(type, "IDAT")) {
            if (!in_idat) {
                if (++idat_runs > 1)
                    return "has its image data split by other chunks";
                idat_first = at;
                in_idat = true;
            }
            idat_total += length;
        } else if (is_type(type, "IEND")) {
            seen_end = true;
        } else if (is_type(type, "CgBI")) {
            return "is an Apple CgBI file, not a standard PNG";
        } else if ((type[0] & 0x20) == 0) {
            return "has a critical chunk that PNG does not define";
        }
        if (!is_type(type, "IDAT"))
            in_idat = false;
        at += 12 + static_cast<size_t>(length);
    }
    if (!seen_end)
        return "ends before its IEND chunk";
    if (idat_runs == 0)
        return "has no image data";
    if (header->color_type == 3 && !seen_palette)
        return "has a palette colour type but no PLTE chunk";

    // The image data, gathered and inflated into exactly the declared size:
    // a stream that wants more is refused at that point, whatever it claims.
    uint64_t raw_size = png_raw_size(header);
    if (raw_size > INT_MAX || idat_total > INT_MAX)
        return "has too many pixels";
    std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[idat_total ? idat_total : 1]);
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[raw_size]);
    if (!stream || !raw)
        return "cannot be checked: out of memory";
    size_t filled = 0;
    for (size_t c = idat_first; filled < idat_total; c += 12 + big_endian(data + c)) {
        uint32_t length = big_endian(data + c);
        memcpy(stream.get() + filled, data + c + 8, length);
        filled += length;
    }
    int got = inflate_bounded(stream.get(), idat_total, raw.get(), static_cast<size_t>(raw_size));
    if (got < 0)
        return "has image data that is damaged or inflates past the size its header declares";
    if (static_cast<uint64_t>(got) < raw_size)
        return "has less image data than its header declares";
    return check_rows(header, raw.get());
}
