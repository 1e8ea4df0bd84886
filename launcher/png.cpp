#include "launcher/png.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// stb_image_write (Debian's libstb-dev header) compiled here, static and
// without its own file functions: this file opens and reports the files.
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "launcher/new_file.h"

namespace {

// The encoded file, grown piece by piece.
struct png_buffer {
    uint8_t *data;
    size_t size;
    bool failed;
};

void append_piece(void *context, void *data, int size)
{
    png_buffer *buffer = static_cast<png_buffer *>(context);
    if (buffer->failed || size <= 0)
        return;
    uint8_t *grown = static_cast<uint8_t *>(realloc(buffer->data, buffer->size + static_cast<size_t>(size)));
    if (grown == nullptr) {
        buffer->failed = true;
        return;
    }
    memcpy(grown + buffer->size, data, static_cast<size_t>(size));
    buffer->data = grown;
    buffer->size += static_cast<size_t>(size);
}

}  // namespace

bool write_png(const char *path, uint32_t width, uint32_t height, const uint8_t *pixels)
{
    // stb_image_write takes int sizes and a row stride of 4 * width.
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) {
        printf("Could not write %s: a picture of %ux%u cannot be a PNG file\n", path, width, height);
        return false;
    }
    png_buffer buffer = {};
    int encoded = stbi_write_png_to_func(append_piece, &buffer, static_cast<int>(width), static_cast<int>(height), 4,
                                         pixels, static_cast<int>(width * 4));
    save_outcome saved = {ENOMEM, nullptr};
    if (encoded != 0 && !buffer.failed)
        saved = save_replacing_file(path, ".png", buffer.data, buffer.size);
    free(buffer.data);
    if (saved.refusal != nullptr) {
        printf("Could not write %s: %s, and only a regular file is replaced\n", path, saved.refusal);
        return false;
    }
    if (saved.error != 0) {
        printf("Could not write %s: %s\n", path, strerror(saved.error));
        return false;
    }
    return true;
}
