#include "launcher/bmp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t screenshot_index;

static void put_u16(uint8_t *at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

static void put_u32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::array<uint8_t, bmp_header_size> bmp_header(uint32_t width, uint32_t height)
{
    std::array<uint8_t, bmp_header_size> h = {};
    uint32_t pixel_bytes = width * height * 4;
    h[0] = 'B';
    h[1] = 'M';
    put_u32(&h[2], static_cast<uint32_t>(bmp_header_size) + pixel_bytes);
    put_u32(&h[10], static_cast<uint32_t>(bmp_header_size));
    put_u32(&h[14], 108);
    put_u32(&h[18], width);
    put_u32(&h[22], static_cast<uint32_t>(-static_cast<int32_t>(height)));  // negative: top row first
    put_u16(&h[26], 1);
    put_u16(&h[28], 32);
    put_u32(&h[30], 3);  // bit fields
    put_u32(&h[34], pixel_bytes);
    put_u32(&h[38], 2835);
    put_u32(&h[42], 2835);
    put_u32(&h[54], 0xFF000000u);
    put_u32(&h[58], 0x00FF0000u);
    put_u32(&h[62], 0x0000FF00u);
    put_u32(&h[66], 0x000000FFu);
    put_u32(&h[70], 0x57696E20u);
    return h;
}

void read_back_rgba(uint8_t *out, const uint8_t *picture, uint32_t width, uint32_t height, uint64_t row_pitch,
                    bool swap_red_blue)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = picture + y * row_pitch;
        uint8_t *dst = out + static_cast<size_t>(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *s = row + 4 * x;
            dst[4 * x + 0] = swap_red_blue ? s[2] : s[0];
            dst[4 * x + 1] = s[1];
            dst[4 * x + 2] = swap_red_blue ? s[0] : s[2];
            dst[4 * x + 3] = s[3];
        }
    }
}

bool write_bmp(uint32_t width, uint32_t height, const uint8_t *pixels)
{
    char name[80];
    snprintf(name, sizeof name, "screenshot_%u.bmp", screenshot_index);
    ++screenshot_index;

    size_t row_bytes = static_cast<size_t>(width) * 4;
    uint8_t *row = static_cast<uint8_t *>(malloc(row_bytes ? row_bytes : 1));
    if (row == nullptr) {
        printf("Could not save screenshot %s: out of memory\n", name);
        return false;
    }

    FILE *file = fopen(name, "wb");
    if (file == nullptr) {
        printf("Could not save screenshot %s: %s\n", name, strerror(errno));
        free(row);
        return false;
    }
    std::array<uint8_t, bmp_header_size> header = bmp_header(width, height);
    bool ok = fwrite(header.data(), 1, header.size(), file) == header.size();
    // Each pixel goes out as alpha, blue, green, red.
    for (uint32_t y = 0; ok && y < height; ++y) {
        const uint8_t *src = pixels + y * row_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            row[4 * x + 0] = src[4 * x + 3];
            row[4 * x + 1] = src[4 * x + 2];
            row[4 * x + 2] = src[4 * x + 1];
            row[4 * x + 3] = src[4 * x + 0];
        }
        ok = fwrite(row, 1, row_bytes, file) == row_bytes;
    }
    int write_errno = ok ? 0 : errno;
    if (fclose(file) != 0 && ok) {
        ok = false;
        write_errno = errno;
    }
    free(row);
    if (!ok) {
        printf("Could not save screenshot %s: %s\n", name, strerror(write_errno ? write_errno : EIO));
        remove(name);
    }
    return ok;
}
