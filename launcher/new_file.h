// Saving a file whole or not at all: the data goes into a temporary file
// that is created new, and only a complete file gets the final name. A
// numbered file never destroys another (a link or a file of that name is
// left alone); a file the user named outright replaces what held it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t new_file_name_size = 80;

struct numbered_file {
    const char *pattern;  // a printf pattern with one %u, such as "screenshot_%u.bmp"
    uint32_t next_number; // the first number to try; the saved number plus one afterwards
};

// Saves `size` bytes as `path`: they go into a hidden temporary file created
// new in path's folder (no link followed), ".partial-PID-N" + kind + ".tmp"
// (kind such as ".png", or ""), which then takes the name, replacing what
// held it: a link itself, never the file it points to. Returns 0, or the
// errno value of the failure, in which case nothing is left behind.
int save_replacing_file(const char *path, const char *kind, const void *data, size_t size);

// Saves `size` bytes under the pattern's first name, from next_number on,
// that does not exist yet, and writes that name into `saved_name`. Returns 0,
// or the errno value of the failure, in which case `saved_name` is the name
// the file would have had, nothing is left behind and next_number is
// unchanged. The temporary file is made as for save_replacing_file, kind "".
int save_numbered_file(numbered_file *file, const void *data, size_t size, char (&saved_name)[new_file_name_size]);

// What a platform provides (launcher/platform/posix_files.cpp,
// win32_files.cpp). Each returns 0 or an errno value; EEXIST when the name
// is taken by anything, a link included.
int create_new_file(const char *name, const void *data, size_t size);  // never follows a link
int give_final_name(const char *temporary, const char *name);          // never replaces
// Gives the temporary file the name, replacing what held it (a link itself,
// never the file it points to): for files the user named outright.
int replace_name(const char *temporary, const char *name);
void remove_file(const char *name);
bool name_taken(const char *name);  // a file, a directory or a link, dangling or not
long process_number();
