#include "launcher/png.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// stb_image_write (Debian's libstb-dev header) compiled here, static and
// without its own file functions: this file opens and reports the files.
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

struct png_sink {
    FILE *file;
    bool ok;
    int write_errno;
};

// stb_image_write hands over the encoded file in one or more pieces.
void write_piece(void *context, void *data, int size)
{
    png_sink *sink = static_cast<png_sink *>(context);
    if (!sink->ok || size <= 0)
        return;
    if (fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size)) {
        sink->ok = false;
        sink->write_errno = errno;
    }
}

}  // namespace

bool write_png(const char *path, uint32_t width, uint32_t height, const uint8_t *pixels)
{
    // stb_image_write takes int sizes and a row stride of 4 * width.
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) {
        printf("Could not write %s: a picture of %ux%u cannot be a PNG file\n", path, width, height);
        return false;
    }
    FILE *file = fopen(path, "wb");
    if (file == nullptr) {
        printf("Could not write %s: %s\n", path, strerror(errno));
        return false;
    }
    png_sink sink = {file, true, 0};
    int encoded = stbi_write_png_to_func(write_piece, &sink, static_cast<int>(width), static_cast<int>(height), 4,
                                         pixels, static_cast<int>(width * 4));
    if (encoded == 0 && sink.ok) {
        sink.ok = false;
        sink.write_errno = ENOMEM;  // the encoder's own buffers
    }
    if (fclose(file) != 0 && sink.ok) {
        sink.ok = false;
        sink.write_errno = errno;
    }
    if (!sink.ok) {
        printf("Could not write %s: %s\n", path, strerror(sink.write_errno ? sink.write_errno : EIO));
        remove(path);
    }
    return sink.ok;
}
