#include "launcher/new_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

int save_replacing_file(const char *path, const char *kind, const void *data, size_t size)
{
    char temporary[temporary_name_size];
    int error = create_temporary(path, kind, data, size, temporary);
    if (error != 0)
        return error;
    error = replace_name(temporary, path);
    if (error != 0)
        remove_file(temporary);
    return error;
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
