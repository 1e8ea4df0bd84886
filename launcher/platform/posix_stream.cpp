// The raw frame stream of "--output -" on POSIX systems, and what a write to
// a stream whose reader has gone does.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/platform.h"

namespace {

// A frame is megabytes, and a pipe holds 64 KiB by default: every frame
// would cost its reader and the writer a hundred turns each. 1 MiB is the
// most an ordinary user may ask for (fs.pipe-max-size) on a stock system; a
// refusal leaves the pipe as it is.
constexpr int frame_pipe_size = 1 << 20;

void grow_pipe(int fd)
{
#ifdef F_SETPIPE_SZ
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && fcntl(fd, F_GETPIPE_SZ) < frame_pipe_size)
        fcntl(fd, F_SETPIPE_SZ, frame_pipe_size);
#else
    (void)fd;
#endif
}

}  // namespace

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
    grow_pipe(frames);
    FILE *stream = fdopen(frames, "wb");
    if (stream == nullptr)
        close(frames);
    return stream;
}

void platform_ignore_broken_pipes()
{
    signal(SIGPIPE, SIG_IGN);
}
