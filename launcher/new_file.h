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

// What holds a name that a file is about to take.
enum class name_kind {
    none,           // nothing: a free name, or a link that points at nothing
    regular_file,
    folder,
    fifo,
    device,
    socket,
    other,          // any other kind of file system object
    unreachable,    // a link whose target cannot be looked at (a loop, say)
    device_name,    // Windows: a name such as NUL or CON, a device in every folder
    reparse_point,  // Windows: a symbolic link, junction or the like
};

struct name_holder {
    name_kind kind;  // of the name itself or, for a symbolic link, of what it points at
    bool link;       // the name is a symbolic link
    int error;       // an errno value when the name could not be looked at, else 0
};

// Why what holds the name must stay, or null when the name may be taken: a
// free name, a regular file, or a symbolic link to a regular file (the link
// itself is replaced, never the file it points to). Everything else, a link
// to anything but a regular file included (one that points at nothing too),
// is left alone: replacing a FIFO, a device or a folder's link is never what
// the user meant, and the program runs as root at times.
const char *replace_refusal(name_holder holder);

// True when the last part of path is one of the names Windows reserves for
// its devices in every folder (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$,
// CONOUT$), whatever follows its first dot, in any case.
bool is_windows_device_name(const char *path);

struct save_outcome {
    int error;            // 0, or the errno value of the failure
    const char *refusal;  // why what held the name was left alone (error is EEXIST then), or null
};

// Saves `size` bytes as `path`: they go into a hidden temporary file created
// new in path's folder (no link followed), ".partial-PID-N" + kind + ".tmp"
// (kind such as ".png", or ""), which then takes the name, replacing what
// held it: a link itself, never the file it points to. Right before the
// renaming the name is looked at once more, and anything replace_refusal
// refuses stays. On failure nothing is left behind.
save_outcome save_replacing_file(const char *path, const char *kind, const void *data, size_t size);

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
name_holder look_at_name(const char *name);  // never reads or writes through the name
long process_number();
// Folders, for "--new DIR" and a folder named on the command line; each
// returns 0 or an errno value.
int make_folder(const char *name);       // EEXIST when anything holds the name
int enter_folder(const char *name);      // makes it the working directory
bool folder_is_empty(const char *name);  // a folder that can be read and holds nothing
