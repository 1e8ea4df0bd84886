// The final path of what a name opens, every link and junction followed. The
// program's paths are narrow strings in the active code page, as the rest of
// the Windows program passes them to the -A calls.
#include "launcher/real_path.h"

#include <windows.h>

namespace {

std::wstring widened(const std::string &text)
{
    int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], size);
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

std::string narrowed(const std::wstring &text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], size, nullptr, &lossy);
    // A name the code page cannot spell would not open again.
    if (lossy)
        return std::string();
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

}  // namespace

path_style platform_path_style()
{
    return PATH_WINDOWS;
}

std::string resolve_real_path(const std::string &path)
{
    std::wstring wide = widened(path);
    if (wide.empty())
        return std::string();
    // No access asked, so that a folder opens too; FILE_FLAG_BACKUP_SEMANTICS
    // is what lets CreateFile open a folder at all.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::string();
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &final_path[0], static_cast<DWORD>(final_path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= final_path.size()) {
        final_path.assign(length + 1, L'\0');
        length = GetFinalPathNameByHandleW(handle, &final_path[0], static_cast<DWORD>(final_path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(handle);
    if (length == 0 || length >= final_path.size())
        return std::string();
    final_path.resize(length);
    // "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a share.
    if (final_path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        final_path = L"\\\\" + final_path.substr(8);
    else if (final_path.compare(0, 4, L"\\\\?\\") == 0)
        final_path = final_path.substr(4);
    return narrowed(final_path);
}
