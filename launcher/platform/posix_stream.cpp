// The raw frame stream of "--output -" on POSIX systems, and what a write to
// a stream whose reader has gone does.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "launcher/platform.h"

FILE *platform_take_stdout_for_frames()
{
    fflush(stdout);
    int frames = dup(STDOUT_FILENO);
    if (frames < 0)
        return nullptr;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        close(frames);
        return nullptr;
    }
    FILE *stream = fdopen(frames, "wb");
    if (stream == nullptr)
        close(frames);
    return stream;
}

void platform_ignore_broken_pipes()
{
    signal(SIGPIPE, SIG_IGN);
}
