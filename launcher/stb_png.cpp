// stb_image (Debian's libstb-dev header) compiled for PNG alone, in both
// programs: the other decoders of this version carry known faults (an HDR
// loop, a 16-bit PNM overflow, JPEG out-of-bounds reads), and textures are
// PNG files. Static, so that no other stb_image in a process (a test's
// reference decoder) can clash with it; nothing here reads a file by name.
#include "launcher/stb_png.h"

#include <climits>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

uint8_t *decode_png_rgba(const uint8_t *data, size_t size, int *width, int *height)
{
    if (size > INT_MAX)
        return nullptr;
    int components = 0;
    stbi_set_flip_vertically_on_load(1);
    return stbi_load_from_memory(data, static_cast<int>(size), width, height, &components, 4);
}

void free_png_pixels(uint8_t *pixels)
{
    stbi_image_free(pixels);
}

int inflate_bounded(const uint8_t *stream, size_t size, uint8_t *out, size_t capacity)
{
    if (size > INT_MAX || capacity > INT_MAX)
        return -1;
    return stbi_zlib_decode_buffer(reinterpret_cast<char *>(out), static_cast<int>(capacity),
                                   reinterpret_cast<const char *>(stream), static_cast<int>(size));
}
