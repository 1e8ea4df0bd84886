#include "launcher/text_file.h"

#include <cstdio>
#include <sys/stat.h>

bool is_regular_file(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

const char *read_text_file(const char *path, std::string *text)
{
    text->clear();
    struct stat info;
    if (stat(path, &info) != 0)
        return "does not exist";
    // A FIFO would block the open; a directory has no text.
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    if (info.st_size > max_text_file_bytes)
        return "is too large";
    FILE *file = fopen(path, "rb");
    if (file == nullptr)
        return "cannot be opened";
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        text->append(chunk, got);
        if (text->size() > static_cast<size_t>(max_text_file_bytes)) {
            fclose(file);
            text->clear();
            return "is too large";
        }
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    return failed ? "cannot be read" : nullptr;
}

uint64_t file_fingerprint(const char *path)
{
    if (!is_regular_file(path))
        return 0;
    FILE *file = fopen(path, "rb");
    if (file == nullptr)
        return 0;
    uint64_t hash = 0xcbf29ce484222325ull;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        for (size_t i = 0; i < got; ++i) {
            hash ^= chunk[i];
            hash *= 0x100000001b3ull;
        }
    fclose(file);
    return hash == 0 ? 1 : hash;
}
