#include "launcher/content_hash.h"

uint64_t content_hash(const void *data, size_t size, uint64_t salt)
{
    return content_hash_continue(0xcbf29ce484222325ull ^ (salt * 0x9e3779b97f4a7c15ull), data, size);
}

uint64_t content_hash_continue(uint64_t hash, const void *data, size_t size)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}
