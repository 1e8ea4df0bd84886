// The zlib stream of a PNG file's pixels and the CRC of its chunks, at a low
// level: libdeflate in the Linux program, zlib in the Windows one (Debian
// packages no mingw build of libdeflate). bench/run's export section and
// the hand-over notes give the figures behind the choice.
#pragma once

#include <cstddef>
#include <cstdint>

struct deflate_state;

// Null without memory.
deflate_state *deflate_create();
void deflate_free(deflate_state *state);
// The most bytes a stream of `size` input bytes can take.
size_t deflate_bound(deflate_state *state, size_t size);
// The stream's length in out, or 0 when it does not fit (or no memory).
size_t deflate_zlib_stream(deflate_state *state, const uint8_t *in, size_t size, uint8_t *out, size_t capacity);
uint32_t deflate_crc32(uint32_t crc, const uint8_t *data, size_t size);
