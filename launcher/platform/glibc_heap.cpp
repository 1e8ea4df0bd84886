// The heap policy on Linux.
#include <malloc.h>

#include "launcher/platform.h"

namespace {
// glibc's own starting value.
constexpr int mmap_threshold_bytes = 128 * 1024;
}  // namespace

void platform_keep_heap_flat()
{
    // The driver (lavapipe above all) takes image and buffer memory from
    // malloc. When glibc frees a mapped block it raises its mmap threshold to
    // that block's size, so later images of a few MiB come from the heap, and
    // after a few resizes the heap holds freed holes that are never given
    // back: resident memory grows by half. A fixed threshold turns the
    // raising off, and every large block is mapped and unmapped again.
    mallopt(M_MMAP_THRESHOLD, mmap_threshold_bytes);
}
