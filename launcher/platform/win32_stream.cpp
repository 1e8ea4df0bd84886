// The raw frame stream of "--output -" in the Windows program: binary, so
// that no byte 10 in a frame becomes 13 10.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "launcher/platform.h"

FILE *platform_take_stdout_for_frames()
{
    fflush(stdout);
    int frames = _dup(_fileno(stdout));
    if (frames < 0)
        return nullptr;
    if (_dup2(_fileno(stderr), _fileno(stdout)) < 0) {
        _close(frames);
        return nullptr;
    }
    _setmode(frames, _O_BINARY);
    FILE *stream = _fdopen(frames, "wb");
    if (stream == nullptr)
        _close(frames);
    return stream;
}

void platform_ignore_broken_pipes()
{
    // A write to a closed pipe fails with an error here; no signal to turn off.
}
