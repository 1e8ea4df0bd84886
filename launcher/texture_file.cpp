#include "launcher/texture_file.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "launcher/png_check.h"
#include "launcher/stb_png.h"
#include "vk_utils/vk_file.h"

texture_refusal load_texture_file(const char *path, uint32_t max_dimension, texture_pixels *out)
{
    *out = {};
    texture_refusal refusal = {};
    vk_input_file file = vk_open_input_file(path);
    if (file.fd < 0) {
        refusal.problem = "cannot be opened";
        refusal.missing = file.error_number == ENOENT;
        return refusal;
    }
    if (!file.regular)
        refusal.problem = "is not a regular file";
    else if (file.size > max_texture_file_bytes)
        refusal.problem = "is too large";
    else if (file.size == 0)
        refusal.problem = "is empty";
    if (refusal.problem != nullptr) {
        vk_close_input_file(&file);
        return refusal;
    }
    size_t size = static_cast<size_t>(file.size);
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
    if (!data) {
        vk_close_input_file(&file);
        refusal.problem = "cannot be read: out of memory";
        return refusal;
    }
    bool read = vk_read_exactly(&file, data.get(), size);
    vk_close_input_file(&file);
    if (!read) {
        refusal.problem = "cannot be read";
        return refusal;
    }

    png_header header = {};
    refusal.problem = png_problem(data.get(), size, max_dimension, max_texture_pixels, &header);
    if (refusal.problem != nullptr)
        return refusal;

    // The file's last row becomes the first row uploaded.
    int width = 0, height = 0;
    uint8_t *pixels = decode_png_rgba(data.get(), size, &width, &height);
    if (pixels == nullptr) {
        refusal.problem = "cannot be decoded";
        return refusal;
    }
    if (static_cast<uint32_t>(width) != header.width || static_cast<uint32_t>(height) != header.height) {
        free_png_pixels(pixels);
        refusal.problem = "decodes to another size than its header declares";
        return refusal;
    }
    out->pixels = pixels;
    out->width = header.width;
    out->height = header.height;
    return refusal;
}

void free_texture_pixels(texture_pixels *texture)
{
    free_png_pixels(texture->pixels);
    *texture = {};
}

void flip_texture_rows(uint8_t *pixels, uint32_t width, uint32_t height)
{
    size_t row = static_cast<size_t>(width) * 4;
    for (uint32_t y = 0; y < height / 2; ++y) {
        uint8_t *a = pixels + y * row, *b = pixels + (height - 1 - y) * row;
        for (size_t i = 0; i < row; ++i) {
            uint8_t t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    }
}
