// Files created new and named without replacing, for save_numbered_file, and
// what holds a name, for save_replacing_file; the folders of "--new" and of
// a folder named on the command line.
#include <cerrno>
#include <cstring>
#include <string>

#include <windows.h>

#include "launcher/new_file.h"

static int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return ENOENT;
    default:
        return EIO;
    }
}

int create_new_file(const char *name, const void *data, size_t size)
{
    // CREATE_NEW fails on any existing name, a link included; opening the
    // reparse point itself keeps a link made in between from being followed.
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return errno_of(GetLastError());
    const char *bytes = static_cast<const char *>(data);
    int error = 0;
    while (size > 0) {
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
            error = errno_of(GetLastError());
            break;
        }
        bytes += written;
        size -= written;
    }
    if (!CloseHandle(file) && error == 0)
        error = errno_of(GetLastError());
    if (error != 0)
        DeleteFileA(name);
    return error;
}

int give_final_name(const char *temporary, const char *name)
{
    // Without MOVEFILE_REPLACE_EXISTING an existing name makes it fail.
    if (MoveFileExA(temporary, name, 0))
        return 0;
    return errno_of(GetLastError());
}

int replace_name(const char *temporary, const char *name)
{
    if (MoveFileExA(temporary, name, MOVEFILE_REPLACE_EXISTING))
        return 0;
    return errno_of(GetLastError());
}

void remove_file(const char *name)
{
    DeleteFileA(name);
}

bool name_taken(const char *name)
{
    if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES)
        return true;
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

name_holder look_at_name(const char *name)
{
    // A reserved device name is a device in every folder, whatever a look at
    // it says (Wine calls NUL a plain file); it is not even opened, since
    // COM1 may be a port.
    if (is_windows_device_name(name))
        return {name_kind::device_name, false, 0};
    DWORD attributes = GetFileAttributesA(name);
    DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return {name_kind::none, false, 0};
    if (error == 0) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return {name_kind::reparse_point, false, 0};
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return {name_kind::folder, false, 0};
        if (attributes & FILE_ATTRIBUTE_DEVICE)
            return {name_kind::device, false, 0};
    }
    // What the attributes do not tell: a pipe or a device under another name
    // (\\.\pipe\x; under Wine a Unix FIFO or device, whose attributes
    // cannot be read). No access is asked, so nothing is read or written.
    HANDLE file = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD type = FILE_TYPE_UNKNOWN;
    if (file != INVALID_HANDLE_VALUE) {
        type = GetFileType(file);
        CloseHandle(file);
    }
    if (type == FILE_TYPE_PIPE)
        return {name_kind::fifo, false, 0};
    if (type == FILE_TYPE_CHAR)
        return {name_kind::device, false, 0};
    if (error != 0)
        return {name_kind::none, false, errno_of(error)};
    // A file in use may fail to open here: the renaming says whether it can go.
    return {name_kind::regular_file, false, 0};
}

long process_number()
{
    return static_cast<long>(GetCurrentProcessId());
}

int make_folder(const char *name)
{
    return CreateDirectoryA(name, nullptr) ? 0 : errno_of(GetLastError());
}

int enter_folder(const char *name)
{
    return SetCurrentDirectoryA(name) ? 0 : errno_of(GetLastError());
}

bool folder_is_empty(const char *name)
{
    std::string pattern = std::string(name) + "\\*";
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool empty = true;
    do
        empty = strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0;
    while (empty && FindNextFileA(search, &found));
    FindClose(search);
    return empty;
}
