// The heap policy on Windows.
#include "launcher/platform.h"

void platform_keep_heap_flat()
{
    // Nothing to do: the Windows heap serves blocks above about 1 MiB with
    // VirtualAlloc of their own and frees them with VirtualFree, so large
    // allocations of the driver go back to the system when they are freed.
}
