// The Win32 layer: WinMain with its own argument splitting, the window and its procedure (inside which the frame work of each
// pass runs), the message loop and the Vulkan surface.
#include <cstdio>
#include <cstdlib>

#include <windows.h>
#include <shellapi.h>

#include <vulkan/vulkan.h>

#include "launcher/launcher_main.h"
#include "launcher/platform.h"
#include "launcher/platform/win32_console.h"
#include "launcher/platform/win32_glsl_child.h"
#include "launcher/platform/win32_logic.h"

static_assert(message_size == WM_SIZE && message_key_down == WM_KEYDOWN && message_key_up == WM_KEYUP &&
                  message_mouse_move == WM_MOUSEMOVE && message_left_button_down == WM_LBUTTONDOWN &&
                  message_left_button_up == WM_LBUTTONUP && message_right_button_down == WM_RBUTTONDOWN &&
                  message_right_button_up == WM_RBUTTONUP,
              "message numbers of win32_logic.h");

namespace {

constexpr DWORD idle_watch_ms = 50;  // how often an idle loop looks at the watched files

HINSTANCE program_instance;         // given to WinMain
platform_window *program_window;    // the one window of the run, known from create_window on
bool loop_running;                  // frames are drawn from WM_PAINT only inside the message loop
win32_input_state input_state;
paint_state painting;
paint_hooks frame_work;             // the program's turn, known from platform_run_loop on

// Arguments in the code page that the narrow file calls use: UTF-8 by the
// manifest (Windows 10 1903 and later), else the ANSI code page.
bool narrow_with_code_page(char *out, size_t size, const wchar_t *in)
{
    UINT code_page = GetACP();
    BOOL lossy = FALSE;
    // UTF-8 takes neither flags nor a default character.
    bool utf8 = code_page == CP_UTF8;
    int written = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, in, -1, out, static_cast<int>(size),
                                      nullptr, utf8 ? nullptr : &lossy);
    return written > 0 && !lossy;
}

void post_quit(int code)
{
    PostQuitMessage(code);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    platform_window *window = program_window;
    switch (message) {
    case WM_SIZE:
        if (window != nullptr) {
            apply_size_message(window, wparam == SIZE_MINIMIZED, static_cast<uint64_t>(lparam));
            // A resize may arrive as a sent message while the loop waits for
            // posted ones (nothing to draw); the paint makes it take its turn.
            if (window->resize_event)
                RedrawWindow(hwnd, nullptr, nullptr, RDW_INTERNALPAINT);
        }
        break;
    case WM_PAINT:
        if (window != nullptr && loop_running)
            paint_pass(window, &painting, &frame_work);
        break;
    case WM_CLOSE:
        PostQuitMessage(0);
        // Inside a frame (it waits for the GPU, or a message box is open)
        // the window stays until the frame is done: its surface is in use.
        if (painting.running)
            return 0;
        break;
    case WM_GETMINMAXINFO:
        if (window != nullptr) {
            MINMAXINFO *info = reinterpret_cast<MINMAXINFO *>(lparam);
            info->ptMinTrackSize.x = window->min_width;
            info->ptMinTrackSize.y = window->min_height;
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

void handle_message(const MSG *msg, bool *quit)
{
    if (msg->message == WM_QUIT) {
        *quit = true;
        return;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    if (program_window != nullptr)
        translate_input_message(program_window, &input_state, msg->message, static_cast<uint64_t>(msg->wParam),
                                static_cast<uint64_t>(msg->lParam));
}

}  // namespace

const char *platform_surface_extension()
{
    return "VK_KHR_win32_surface";
}

void create_window(platform_window *window)
{
    window->hinstance = program_instance;
    window->has_events = true;
    program_window = window;

    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_proc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = window->hinstance;
    window_class.hIcon = LoadIconA(window->hinstance, "program_icon");
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = window->name;
    window_class.hIconSm = static_cast<HICON>(LoadImageA(window->hinstance, "program_icon", IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    if (!RegisterClassExA(&window_class)) {
        printf("Unexpected error trying to start the application!\n");
        fflush(stdout);
        platform_show_error(window->name, "Unexpected error trying to start the application!\n");
        exit(1);
    }

    RECT rect = {0, 0, window->width, window->height};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    window->hwnd = CreateWindowExA(0, window->name, window->name, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                   rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                   window->hinstance, nullptr);
    if (window->hwnd == nullptr) {
        printf("Cannot create a window in which to draw!\n");
        fflush(stdout);
        platform_show_error(window->name, "Cannot create a window in which to draw!\n");
        exit(1);
    }
    window->min_width = GetSystemMetrics(SM_CXMINTRACK);
    window->min_height = GetSystemMetrics(SM_CYMINTRACK) + 1;
}

vk_error vk_create_surface(VkInstance instance, VkSurfaceKHR *surface, platform_window *window)
{
    vk_error retval = {};
    VkWin32SurfaceCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
    info.pNext = nullptr;
    info.flags = 0;
    info.hinstance = window->hinstance;
    info.hwnd = window->hwnd;
    VkResult res = vkCreateWin32SurfaceKHR(instance, &info, nullptr, surface);
    vk_error_set_vkresult_here(&retval.error, res);
    return retval;
}

void platform_destroy_window(platform_window *)
{
    // The window goes with the default handling of WM_CLOSE, or with the process.
}

bool platform_read_events(platform_window *window)
{
    MSG msg = {};
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        handle_message(&msg, &quit);
    // The quit message was taken here; the quit flag makes the next paint
    // pass post a new one once the frame is done.
    if (quit)
        window->quit = true;
    return true;
}

int platform_run_loop(platform_window *window, const platform_loop *loop)
{
    frame_work = {loop, sleep_ms, post_quit};
    MSG msg = {};
    bool quit = false;
    bool taken = false;
    loop_running = true;
    while (!quit) {
        // While nothing can be drawn until the window changes, the loop
        // waits for the next message (with "--watch", at most until the next
        // look at the files), and a burst of input leads to one paint (for
        // the key actions, Escape among them) instead of a stream. It waits
        // only once the queue gave nothing, and then for new input alone:
        // a wait that also counts input already seen returned at once, again
        // and again, with nothing for PeekMessage to take.
        loop_wait wait = loop->wait(loop->app);
        bool idle = wait.idle;
        if (idle && !taken)
            MsgWaitForMultipleObjectsEx(0, nullptr, wait.watching ? idle_watch_ms : INFINITE, QS_ALLINPUT, 0);
        taken = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0;
        if (taken)
            handle_message(&msg, &quit);
        // Between frames, never inside one; not once the device is gone.
        if (!painting.released)
            loop->watch(loop->app);
        if (!idle || (taken && msg.message != WM_PAINT))
            RedrawWindow(window->hwnd, nullptr, nullptr, RDW_INTERNALPAINT);
    }
    loop_running = false;
    return static_cast<int>(msg.wParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The program started again as the compiler of a bounded compile.
    int child_count = 0;
    LPWSTR *child_args = CommandLineToArgvW(GetCommandLineW(), &child_count);
    bool compile_child = child_args != nullptr && child_count == 2 && wcscmp(child_args[1], glsl_child_argument) == 0;
    if (child_args != nullptr)
        LocalFree(child_args);
    if (compile_child)
        return run_glsl_compile_child();

    // Started from a console, the text goes there (or where it was
    // redirected) and boxes would only repeat it.
    if (attach_parent_console())
        vk_error_show_message_boxes(false);
    // Unbuffered, so that a redirected log is complete while a message box
    // waits and whatever way the process ends.
    setvbuf(stdout, nullptr, _IONBF, 0);
    program_instance = instance;

    int wide_count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
    if (wide == nullptr)
        wide_count = 0;
    argument_copies arguments = copy_arguments(wide_count, wide, narrow_with_code_page, malloc);
    if (wide != nullptr)
        LocalFree(wide);

    int status = launcher_main(arguments.count, arguments.values);
    free_argument_copies(&arguments);
    fflush(stdout);
    return status;
}
