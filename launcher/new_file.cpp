#include "launcher/new_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t temporary_attempts = 100;
constexpr uint32_t name_attempts = 100000;
// Room for the longest folder a path may name, and the hidden name in it.
constexpr size_t temporary_name_size = 4200;

// How many leading characters of path are its folder, the last separator
// included; 0 for a bare name.
int folder_length(const char *path)
{
    const char *slash = strrchr(path, '/');
#ifdef _WIN32
    const char *backslash = strrchr(path, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash))
        slash = backslash;
#endif
    return slash != nullptr ? static_cast<int>(slash - path + 1) : 0;
}

// A hidden name of its own per process in the folder of `beside`, so that
// the renaming stays within one file system; one left over by an earlier
// run that was killed is skipped.
int create_temporary(const char *beside, const char *kind, const void *data, size_t size,
                     char (&name)[temporary_name_size])
{
    int folder = folder_length(beside);
    int error = EEXIST;
    for (uint32_t k = 0; k < temporary_attempts && error == EEXIST; ++k) {
        snprintf(name, sizeof name, "%.*s.partial-%ld-%u%s.tmp", folder, beside, process_number(), k, kind);
        error = create_new_file(name, data, size);
    }
    return error;
}

// The first number from `number` on whose name is free; false when none is.
bool first_free_name(const char *pattern, uint32_t *number, char (&name)[new_file_name_size])
{
    for (uint32_t tries = 0; tries < name_attempts; ++tries, ++*number) {
        snprintf(name, sizeof name, pattern, *number);
        if (!name_taken(name))
            return true;
    }
    return false;
}

// The first `length` characters of text are those of upper (capitals), in either case.
bool same_letters(const char *text, const char *upper, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i])
            return false;
    }
    return true;
}

}  // namespace

const char *replace_refusal(name_holder holder)
{
    if (holder.link) {
        switch (holder.kind) {
        case name_kind::regular_file: return nullptr;
        case name_kind::none: return "it is a symbolic link that points at nothing";
        case name_kind::folder: return "it is a symbolic link to a folder";
        case name_kind::fifo: return "it is a symbolic link to a FIFO";
        case name_kind::device:
        case name_kind::device_name: return "it is a symbolic link to a device";
        case name_kind::socket: return "it is a symbolic link to a socket";
        case name_kind::unreachable: return "it is a symbolic link that cannot be followed";
        case name_kind::other:
        case name_kind::reparse_point: return "it is a symbolic link to something other than a regular file";
        }
        return "it is a symbolic link to something other than a regular file";
    }
    switch (holder.kind) {
    case name_kind::none:
    case name_kind::regular_file: return nullptr;
    case name_kind::folder: return "it is a folder";
    case name_kind::fifo: return "it is a FIFO";
    case name_kind::device: return "it is a device";
    case name_kind::socket: return "it is a socket";
    case name_kind::device_name: return "it is the name of a Windows device";
    case name_kind::reparse_point: return "it is a reparse point (a symbolic link or junction)";
    case name_kind::unreachable:
    case name_kind::other: return "it is not a regular file";
    }
    return "it is not a regular file";
}

bool is_windows_device_name(const char *path)
{
    const char *name = path + folder_length(path);
    // "C:NUL" names the device as well.
    if (name[0] != '\0' && name[1] == ':')
        name += 2;
    size_t length = strcspn(name, ".:");
    while (length > 0 && name[length - 1] == ' ')
        --length;
    if (length == 4 && name[3] >= '0' && name[3] <= '9')
        return same_letters(name, "COM", 3) || same_letters(name, "LPT", 3);
    for (const char *device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (length == strlen(device) && same_letters(name, device, length))
            return true;
    return false;
}

save_outcome save_replacing_file(const char *path, const char *kind, const void *data, size_t size)
{
    char temporary[temporary_name_size];
    int error = create_temporary(path, kind, data, size, temporary);
    if (error != 0)
        return {error, nullptr};
    // As late as possible: what holds the name now is what the renaming
    // would replace. The renaming itself stays one atomic step.
    name_holder holder = look_at_name(path);
    const char *refusal = replace_refusal(holder);
    if (refusal != nullptr || holder.error != 0) {
        remove_file(temporary);
        return {refusal != nullptr ? EEXIST : holder.error, refusal};
    }
    error = replace_name(temporary, path);
    if (error != 0)
        remove_file(temporary);
    return {error, nullptr};
}

int save_numbered_file(numbered_file *file, const void *data, size_t size, char (&saved_name)[new_file_name_size])
{
    uint32_t number = file->next_number;
    if (!first_free_name(file->pattern, &number, saved_name))
        return EEXIST;
    char temporary[temporary_name_size];
    int error = create_temporary(saved_name, "", data, size, temporary);
    if (error != 0)
        return error;
    // Another program may take the name in between: the renaming is what
    // settles it, and the next free name is tried.
    while ((error = give_final_name(temporary, saved_name)) == EEXIST) {
        ++number;
        if (!first_free_name(file->pattern, &number, saved_name))
            break;
    }
    if (error != 0) {
        remove_file(temporary);
        return error;
    }
    file->next_number = number + 1;
    return 0;
}
