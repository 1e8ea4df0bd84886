// Files created new and named without replacing, for save_numbered_file, and
// what holds a name, for save_replacing_file; the folders of "--new" and of
// a folder named on the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/new_file.h"

int create_new_file(const char *name, const void *data, size_t size)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const char *bytes = static_cast<const char *>(data);
    int error = 0;
    while (size > 0 && error == 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        unlink(name);
    return error;
}

int give_final_name(const char *temporary, const char *name)
{
    // link() fails with EEXIST whatever holds the name, a link included, and
    // never replaces it.
    if (link(temporary, name) == 0) {
        unlink(temporary);
        return 0;
    }
    int error = errno;
    if (error == EEXIST)
        return error;
#ifdef RENAME_NOREPLACE
    // File systems without hard links.
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, name, RENAME_NOREPLACE) == 0)
        return 0;
    error = errno;
#endif
    return error;
}

int replace_name(const char *temporary, const char *name)
{
    return rename(temporary, name) == 0 ? 0 : errno;
}

void remove_file(const char *name)
{
    unlink(name);
}

bool name_taken(const char *name)
{
    struct stat info;
    return lstat(name, &info) == 0 || errno != ENOENT;
}

static name_kind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return name_kind::regular_file;
    if (S_ISDIR(mode))
        return name_kind::folder;
    if (S_ISFIFO(mode))
        return name_kind::fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return name_kind::device;
    if (S_ISSOCK(mode))
        return name_kind::socket;
    return name_kind::other;
}

name_holder look_at_name(const char *name)
{
    struct stat info;
    if (lstat(name, &info) != 0)
        return {name_kind::none, false, errno == ENOENT ? 0 : errno};
    if (!S_ISLNK(info.st_mode))
        return {kind_of(info.st_mode), false, 0};
    if (stat(name, &info) != 0)
        return {errno == ENOENT ? name_kind::none : name_kind::unreachable, true, 0};
    return {kind_of(info.st_mode), true, 0};
}

long process_number()
{
    return static_cast<long>(getpid());
}

int make_folder(const char *name)
{
    return mkdir(name, 0777) == 0 ? 0 : errno;
}

int enter_folder(const char *name)
{
    return chdir(name) == 0 ? 0 : errno;
}

bool folder_is_empty(const char *name)
{
    DIR *dir = opendir(name);
    if (dir == nullptr)
        return false;
    bool empty = true;
    for (const dirent *entry = readdir(dir); entry != nullptr && empty; entry = readdir(dir))
        empty = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
    closedir(dir);
    return empty;
}
