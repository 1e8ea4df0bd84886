// A small Windows console program that the Wine tests run next to the
// launcher to look at what X cannot show:
//   win_inspect window TITLE   the top-level window with that title: its class
//                              name, client size, style bits and the texts of
//                              its child windows (a message box's body text);
//   win_inspect console EXE    attaches to the console of the running process
//                              EXE and prints its title, buffer size and text;
//   win_inspect resources EXE  the program file's version information, its
//                              icon's sizes and its manifest's settings;
//   win_inspect start [--console] EXE ARGS...
//                              starts EXE as Explorer does, with no console and
//                              no standard handles, or with --console from this
//                              console program's console, handing on its
//                              standard handles (a redirect from cmd.exe);
//                              waits for it and exits with its status.
// Output is "key=value" lines, then for "console" the buffer's lines.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HANDLE output;

void emit(const std::string &text)
{
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

BOOL CALLBACK add_child_text(HWND child, LPARAM param)
{
    char text[1024] = {};
    // WM_GETTEXT reaches windows of other processes; GetWindowText does not.
    SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    if (text[0] != '\0')
        *reinterpret_cast<std::string *>(param) += std::string("child=") + text + "\n";
    return TRUE;
}

int inspect_window(const char *title)
{
    HWND window = FindWindowA(nullptr, title);
    if (window == nullptr) {
        emit("error=no window\n");
        return 2;
    }
    char class_name[256] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    RECT client = {};
    GetClientRect(window, &client);
    LONG style = GetWindowLongA(window, GWL_STYLE);
    std::string report = std::string("class=") + class_name + "\n";
    report += "client=" + std::to_string(client.right - client.left) + "x" + std::to_string(client.bottom - client.top) + "\n";
    report += "overlapped_window=" + std::to_string((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW) + "\n";
    report += "visible=" + std::to_string((style & WS_VISIBLE) != 0) + "\n";
    EnumChildWindows(window, add_child_text, reinterpret_cast<LPARAM>(&report));
    emit(report);
    return 0;
}

DWORD find_process(const char *name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    DWORD pid = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (_stricmp(entry.szExeFile, name) == 0)
            pid = entry.th32ProcessID;
    CloseHandle(snapshot);
    return pid;
}

int inspect_console(const char *exe_name)
{
    DWORD pid = find_process(exe_name);
    if (pid == 0) {
        emit("error=no process\n");
        return 2;
    }
    FreeConsole();
    if (!AttachConsole(pid)) {
        emit("error=cannot attach\n");
        return 3;
    }
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        FreeConsole();
        emit("error=no screen buffer\n");
        return 4;
    }
    char title[512] = {};
    GetConsoleTitleA(title, sizeof title);
    std::string report = std::string("title=") + title + "\n";
    report += "buffer=" + std::to_string(info.dwSize.X) + "x" + std::to_string(info.dwSize.Y) + "\n";
    std::string line(static_cast<size_t>(info.dwSize.X), ' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterA(screen, &line[0], static_cast<DWORD>(line.size()), COORD{0, y}, &read);
        std::string text = line.substr(0, read);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        report += "line=" + text + "\n";
    }
    CloseHandle(screen);
    FreeConsole();
    emit(report);
    return 0;
}

BOOL CALLBACK add_icon_name(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    std::string *report = reinterpret_cast<std::string *>(param);
    *report += "icon=" + (IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name)) + "\n";
    return TRUE;
}

int inspect_resources(const char *path)
{
    std::string report;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::string data(size, '\0');
    if (size != 0 && GetFileVersionInfoA(path, 0, size, &data[0])) {
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        if (VerQueryValueA(&data[0], "\\", reinterpret_cast<void **>(&fixed), &length) && fixed != nullptr)
            report += "file_version=" + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                      std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                      std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                      std::to_string(LOWORD(fixed->dwFileVersionLS)) + "\n";
        for (const char *name : {"FileVersion", "ProductVersion", "ProductName", "OriginalFilename"}) {
            char *value = nullptr;
            std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
            if (VerQueryValueA(&data[0], key.c_str(), reinterpret_cast<void **>(&value), &length) && value != nullptr)
                report += std::string(name) + "=" + value + "\n";
        }
    }
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module != nullptr) {
        EnumResourceNamesA(module, RT_GROUP_ICON, add_icon_name, reinterpret_cast<LONG_PTR>(&report));
        HICON icon = static_cast<HICON>(LoadImageA(module, "program_icon", IMAGE_ICON, 32, 32, 0));
        report += std::string("icon_32_loads=") + (icon != nullptr ? "1" : "0") + "\n";
        HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
        if (manifest != nullptr) {
            const char *text = static_cast<const char *>(LockResource(LoadResource(module, manifest)));
            std::string xml(text, SizeofResource(module, manifest));
            for (const char *setting : {"dpiAwareness", "activeCodePage", "longPathAware"}) {
                size_t at = xml.find(std::string("<") + setting);
                size_t open = at == std::string::npos ? at : xml.find('>', at);
                size_t close = open == std::string::npos ? open : xml.find('<', open);
                if (close != std::string::npos)
                    report += std::string(setting) + "=" + xml.substr(open + 1, close - open - 1) + "\n";
            }
        }
        FreeLibrary(module);
    }
    emit(report);
    return 0;
}

std::string quoted(const char *argument)
{
    std::string out = "\"";
    for (const char *c = argument; *c != '\0'; ++c) {
        if (*c == '"')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

int start_program(int argc, char **argv)
{
    bool console = argc > 0 && strcmp(argv[0], "--console") == 0;
    if (console) {
        ++argv;
        --argc;
    }
    if (argc < 1)
        return 1;
    std::string command;
    for (int i = 0; i < argc; ++i)
        command += (i > 0 ? " " : "") + quoted(argv[i]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (console) {
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        // Started by Wine from a file rather than a terminal, this program
        // may have no console; a cmd.exe window always has one.
        AllocConsole();
    } else {
        FreeConsole();
    }
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, console, 0, nullptr, nullptr, &startup, &process))
        return 125;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main(int argc, char **argv)
{
    // Kept before FreeConsole/AttachConsole, which replace the standard handles.
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc == 3 && strcmp(argv[1], "window") == 0)
        return inspect_window(argv[2]);
    if (argc == 3 && strcmp(argv[1], "console") == 0)
        return inspect_console(argv[2]);
    if (argc == 3 && strcmp(argv[1], "resources") == 0)
        return inspect_resources(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "start") == 0)
        return start_program(argc - 2, argv + 2);
    emit("usage: win_inspect window TITLE | console EXE | resources EXE | start [--console] EXE ARGS...\n");
    return 1;
}
