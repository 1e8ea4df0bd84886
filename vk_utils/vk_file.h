// Reading untrusted files: open without blocking (a FIFO must not wait for
// a writer), tell a regular file from a directory, FIFO or device before
// reading anything, and read exact byte counts.
#pragma once

#include <cstddef>
#include <cstdint>

struct vk_input_file {
    int fd;             // -1 when the file could not be opened
    int error_number;   // errno of the failed open or stat
    bool regular;       // a regular file; only these are read
    const char *kind;   // "a directory", "a FIFO", ... when not regular
    uint64_t size;      // bytes, for a regular file
};

vk_input_file vk_open_input_file(const char *path);
// What is at path, links followed, without opening it: nullptr when nothing
// is (a link that leads nowhere included), else "a regular file" or the
// kind that vk_input_file names.
const char *vk_path_kind(const char *path);
// Reads exactly size bytes; false on an error or an early end (errno set, or 0 at the end).
bool vk_read_exactly(vk_input_file *file, void *into, size_t size);
void vk_close_input_file(vk_input_file *file);
