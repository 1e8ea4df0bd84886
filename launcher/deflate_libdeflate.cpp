#include <libdeflate.h>

#include "launcher/deflate.h"

namespace {
// Level 1: on frames of light shaders at 1920x1080 it deflates about twice
// as fast as zlib's level 1 and still makes the smaller files.
constexpr int compression_level = 1;
}  // namespace

deflate_state *deflate_create()
{
    return reinterpret_cast<deflate_state *>(libdeflate_alloc_compressor(compression_level));
}

void deflate_free(deflate_state *state)
{
    if (state != nullptr)
        libdeflate_free_compressor(reinterpret_cast<libdeflate_compressor *>(state));
}

size_t deflate_bound(deflate_state *state, size_t size)
{
    return libdeflate_zlib_compress_bound(reinterpret_cast<libdeflate_compressor *>(state), size);
}

size_t deflate_zlib_stream(deflate_state *state, const uint8_t *in, size_t size, uint8_t *out, size_t capacity)
{
    return libdeflate_zlib_compress(reinterpret_cast<libdeflate_compressor *>(state), in, size, out, capacity);
}

uint32_t deflate_crc32(uint32_t crc, const uint8_t *data, size_t size)
{
    return libdeflate_crc32(crc, data, size);
}
