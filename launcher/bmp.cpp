#include "launcher/bmp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/new_file.h"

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
    // Whole rows, and whole pixels as 32-bit words when red and blue swap
    // (byte 0 and byte 2 of each): loops the compiler vectorises, since every
    // output frame passes through here.
    size_t stride = static_cast<size_t>(width) * 4;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = picture + y * row_pitch;
        uint8_t *dst = out + y * stride;
        if (!swap_red_blue) {
            memcpy(dst, row, stride);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v;
            memcpy(&v, row + 4 * x, 4);
            v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
            memcpy(dst + 4 * x, &v, 4);
        }
    }
}

bool write_bmp(screenshot_counter *counter, uint32_t width, uint32_t height, const uint8_t *pixels)
{
    size_t pixel_bytes = static_cast<size_t>(width) * height * 4;
    uint8_t *file = static_cast<uint8_t *>(malloc(bmp_header_size + pixel_bytes));
    if (file == nullptr) {
        printf("Could not save screenshot screenshot_%u.bmp: out of memory\n", counter->next_index);
        return false;
    }
    std::array<uint8_t, bmp_header_size> header = bmp_header(width, height);
    memcpy(file, header.data(), header.size());
    // Each pixel goes out as alpha, blue, green, red.
    uint8_t *out = file + bmp_header_size;
    for (size_t i = 0; i < pixel_bytes; i += 4) {
        out[i + 0] = pixels[i + 3];
        out[i + 1] = pixels[i + 2];
        out[i + 2] = pixels[i + 1];
        out[i + 3] = pixels[i + 0];
    }

    // The next free number: a file (or link) of an earlier run is never
    // replaced, and the name appears only once the file is complete.
    numbered_file target = {"screenshot_%u.bmp", counter->next_index};
    char name[new_file_name_size];
    int error = save_numbered_file(&target, file, bmp_header_size + pixel_bytes, name);
    free(file);
    if (error != 0) {
        printf("Could not save screenshot %s: %s\n", name, strerror(error));
        return false;
    }
    counter->next_index = target.next_number;
    return true;
}
