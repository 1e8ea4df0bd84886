#include <zlib.h>

#include <climits>
#include <cstdlib>

#include "launcher/deflate.h"

// compress2 makes its state for every stream; only the level is kept.
struct deflate_state {
    int level;
};

deflate_state *deflate_create()
{
    deflate_state *state = static_cast<deflate_state *>(malloc(sizeof(deflate_state)));
    if (state != nullptr)
        state->level = 1;  // as the Linux program's libdeflate level
    return state;
}

void deflate_free(deflate_state *state)
{
    free(state);
}

size_t deflate_bound(deflate_state *, size_t size)
{
    return static_cast<size_t>(compressBound(static_cast<uLong>(size)));
}

size_t deflate_zlib_stream(deflate_state *state, const uint8_t *in, size_t size, uint8_t *out, size_t capacity)
{
    if (size > ULONG_MAX || capacity > ULONG_MAX)
        return 0;
    uLongf written = static_cast<uLongf>(capacity);
    if (compress2(out, &written, in, static_cast<uLong>(size), state->level) != Z_OK)
        return 0;
    return static_cast<size_t>(written);
}

uint32_t deflate_crc32(uint32_t crc, const uint8_t *data, size_t size)
{
    while (size > 0) {
        uInt piece = size > UINT_MAX ? UINT_MAX : static_cast<uInt>(size);
        crc = static_cast<uint32_t>(crc32(crc, data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
}
