#include "vk_utils/vk_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
// Windows has no FIFOs to block on; the type check still refuses directories and devices.
int open_for_reading(const char *path)
{
    return _open(path, _O_RDONLY | _O_BINARY);
}
#else
// O_NONBLOCK: opening a FIFO must not wait for a writer. It changes nothing
// for the regular files that are read afterwards.
int open_for_reading(const char *path)
{
    return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
#endif

const char *kind_of(const struct stat *st)
{
    if (S_ISDIR(st->st_mode))
        return "a directory";
#ifdef S_ISFIFO
    if (S_ISFIFO(st->st_mode))
        return "a FIFO";
#endif
    if (S_ISCHR(st->st_mode))
        return "a character device";
#ifdef S_ISBLK
    if (S_ISBLK(st->st_mode))
        return "a block device";
#endif
#ifdef S_ISSOCK
    if (S_ISSOCK(st->st_mode))
        return "a socket";
#endif
    return "not a regular file";
}
}  // namespace

vk_input_file vk_open_input_file(const char *path)
{
    vk_input_file file = {};
    file.fd = open_for_reading(path);
    if (file.fd < 0) {
        file.error_number = errno;
        return file;
    }
    struct stat st = {};
    if (fstat(file.fd, &st) != 0) {
        file.error_number = errno;
        vk_close_input_file(&file);
        return file;
    }
    file.regular = S_ISREG(st.st_mode);
    file.kind = file.regular ? "a regular file" : kind_of(&st);
    file.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return file;
}

const char *vk_path_kind(const char *path)
{
    struct stat st = {};
    if (stat(path, &st) != 0)
        return nullptr;
    return S_ISREG(st.st_mode) ? "a regular file" : kind_of(&st);
}

bool vk_read_exactly(vk_input_file *file, void *into, size_t size)
{
    char *at = static_cast<char *>(into);
    size_t done = 0;
    errno = 0;
    while (done < size) {
        size_t want = size - done < (1u << 30) ? size - done : (1u << 30);
        auto got = read(file->fd, at + done, static_cast<unsigned>(want));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

void vk_close_input_file(vk_input_file *file)
{
    if (file->fd >= 0)
        close(file->fd);
    file->fd = -1;
}
