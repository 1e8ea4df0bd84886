// Where the Windows program's text goes. A GUI-subsystem program has no
// console of its own: it attaches to the console of whoever started it
// (cmd.exe, PowerShell) when there is one, keeping every standard handle
// the caller redirected; "--debug" opens a console of its own; and without
// any console (started from Explorer) a message box is all the user sees.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "launcher/options.h"
#include "launcher/platform.h"
#include "launcher/platform/win32_console.h"

namespace {

constexpr const char *console_title = "Debug Output";
constexpr SHORT console_lines = 9999;

bool console_open;  // the console of "--debug" is open

bool handle_usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A stream whose descriptor leads somewhere: a file, a pipe or a console.
bool stream_usable(FILE *stream)
{
    int fd = _fileno(stream);
    return fd >= 0 && handle_usable(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

void open_debug_console()
{
    console_open = true;
    AllocConsole();
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(output), _O_TEXT);
    FILE *stream = fd >= 0 ? _fdopen(fd, "w") : nullptr;
    if (stream != nullptr) {
        *stdout = *stream;
        setvbuf(stdout, nullptr, _IONBF, 0);
    }
    // Option mistakes and the messages of "--output -" are on standard error.
    if (freopen("CONOUT$", "w", stderr) != nullptr)
        setvbuf(stderr, nullptr, _IONBF, 0);
    SetConsoleTitleA(console_title);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(output, &info)) {
        info.dwSize.Y = console_lines;
        SetConsoleScreenBufferSize(output, info.dwSize);
    }
}

}  // namespace

bool attach_parent_console()
{
    // Looked at before attaching: a handle the caller redirected stays.
    bool output_redirected = handle_usable(GetStdHandle(STD_OUTPUT_HANDLE));
    bool error_redirected = handle_usable(GetStdHandle(STD_ERROR_HANDLE));
    // Refused with ERROR_ACCESS_DENIED: attached to a console already (Wine
    // hands a program started from a console program that console).
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    if (!output_redirected)
        freopen("CONOUT$", "w", stdout);
    if (!error_redirected)
        freopen("CONOUT$", "w", stderr);
    return true;
}

void platform_open_debug_console()
{
    // Attached to the caller's console, the output is already on screen.
    if (!console_open && GetConsoleWindow() == nullptr)
        open_debug_console();
}

void platform_show_usage(const char *program_name)
{
    if (stream_usable(stdout)) {
        print_usage(program_name);
        print_more_usage_to(stdout);
        fflush(stdout);
        return;
    }
    // Nowhere to write (started from Explorer): a console of its own, which
    // closes with the process; the text stays readable a while.
    platform_open_debug_console();
    print_usage(program_name);
    print_more_usage_to(stdout);
    fflush(stdout);
    Sleep(44000);
}

void platform_show_error(const char *caption, const char *text)
{
    if (!vk_error_message_boxes_shown())
        return;
    MessageBoxA(nullptr, text, caption, MB_ICONERROR);
}
