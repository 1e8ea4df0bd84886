// libFuzzer target: the PNG check over arbitrary bytes and, for what it
// accepts, the decoder behind it. Built and run by bench/fuzz, never by the
// test suite.
#include <cstddef>
#include <cstdint>

#include "launcher/png_check.h"
#include "launcher/stb_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    png_header header = {};
    // Small limits keep each run quick: the check's own bounds are what is tested.
    if (png_problem(data, size, 4096, 1u << 20, &header) != nullptr)
        return 0;
    int width = 0, height = 0;
    uint8_t *pixels = decode_png_rgba(data, size, &width, &height);
    if (pixels != nullptr && (static_cast<uint32_t>(width) != header.width || static_cast<uint32_t>(height) != header.height))
        __builtin_trap();  // the check and the decoder must agree on the size
    free_png_pixels(pixels);
    return 0;
}
