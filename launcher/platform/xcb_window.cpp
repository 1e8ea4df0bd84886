// The XCB connection and window, the Vulkan surface for it, and the event
// batches of the main loop.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#define VK_USE_PLATFORM_XCB_KHR
#include <vulkan/vulkan.h>

#include "launcher/options.h"
#include "launcher/platform.h"
#include "launcher/platform/xcb_events.h"

const char *platform_surface_extension()
{
    return "VK_KHR_xcb_surface";
}

static xcb_intern_atom_reply_t *intern_atom(xcb_connection_t *connection, const char *name, bool only_if_exists)
{
    xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, only_if_exists ? 1 : 0, static_cast<uint16_t>(strlen(name)), name);
    return xcb_intern_atom_reply(connection, cookie, nullptr);
}

void create_window(platform_window *window)
{
    const char *display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        printf("Environment variable DISPLAY requires a valid value.\nExiting ...\n");
        fflush(stdout);
        exit(1);
    }

    int screen_number = 0;
    window->has_events = true;
    window->connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(window->connection) > 0) {
        // The message below speaks of a Vulkan driver; say first which display could not be opened.
        printf("Cannot open the X display \"%s\"\n", display);
        printf("Cannot find a compatible Vulkan installable client driver (ICD).\nExiting ...\n");
        fflush(stdout);
        exit(1);
    }

    xcb_screen_iterator_t iter = xcb_setup_roots_iterator(xcb_get_setup(window->connection));
    while (screen_number-- > 0)
        xcb_screen_next(&iter);
    window->screen = iter.data;

    window->window = xcb_generate_id(window->connection);
    uint32_t value_mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    uint32_t values[2] = {
        window->screen->black_pixel,
        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY,
    };
    xcb_create_window(window->connection, XCB_COPY_FROM_PARENT, window->window, window->screen->root, 0, 0,
                      static_cast<uint16_t>(window->width), static_cast<uint16_t>(window->height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, window->screen->root_visual, value_mask, values);

    xcb_intern_atom_reply_t *protocols = intern_atom(window->connection, "WM_PROTOCOLS", true);
    window->atom_wm_delete_window = intern_atom(window->connection, "WM_DELETE_WINDOW", false);

    uint32_t name_length = static_cast<uint32_t>(strlen(window->name));
    xcb_change_property(window->connection, XCB_PROP_MODE_REPLACE, window->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, name_length, window->name);
    xcb_change_property(window->connection, XCB_PROP_MODE_REPLACE, window->window, XCB_ATOM_WM_ICON_NAME,
                        XCB_ATOM_STRING, 8, name_length, window->name);
    if (protocols != nullptr && window->atom_wm_delete_window != nullptr)
        xcb_change_property(window->connection, XCB_PROP_MODE_REPLACE, window->window, protocols->atom,
                            XCB_ATOM_ATOM, 32, 1, &window->atom_wm_delete_window->atom);
    free(protocols);

    xcb_map_window(window->connection, window->window);
    const uint32_t position[2] = {100, 100};
    xcb_configure_window(window->connection, window->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(window->connection);

    build_key_map(window->connection);
}

vk_error vk_create_surface(VkInstance instance, VkSurfaceKHR *surface, platform_window *window)
{
    vk_error retval = {};
    VkXcbSurfaceCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
    info.pNext = nullptr;
    info.flags = 0;
    info.connection = window->connection;
    info.window = window->window;
    VkResult res = vkCreateXcbSurfaceKHR(instance, &info, nullptr, surface);
    vk_error_set_vkresult_here(&retval.error, res);
    return retval;
}

void platform_destroy_window(platform_window *window)
{
    if (window->connection != nullptr) {
        // A connection the server has dropped takes no more requests.
        if (xcb_connection_has_error(window->connection) == 0)
            xcb_destroy_window(window->connection, window->window);
        xcb_disconnect(window->connection);
    }
    free(window->atom_wm_delete_window);
    window->connection = nullptr;
    window->screen = nullptr;
    window->window = 0;
    window->atom_wm_delete_window = nullptr;
}

bool platform_read_events(platform_window *window)
{
    return platform_handle_events(window, false);
}

// Waits for an X event, a file change notice or the time limit, whichever
// comes first; the event, or null.
static xcb_generic_event_t *wait_for_event_or_change(xcb_connection_t *connection, int32_t wait_limit_ms)
{
    xcb_generic_event_t *event = xcb_poll_for_event(connection);
    if (event != nullptr)
        return event;
    xcb_flush(connection);
    pollfd fds[2] = {};
    fds[0].fd = xcb_get_file_descriptor(connection);
    fds[0].events = POLLIN;
    fds[1].fd = platform_watch_fd();
    fds[1].events = POLLIN;
    poll(fds, fds[1].fd >= 0 ? 2 : 1, wait_limit_ms);
    return xcb_poll_for_event(connection);
}

bool platform_handle_events(platform_window *window, bool wait, int32_t wait_limit_ms)
{
    xcb_generic_event_t *event = nullptr;
    if (!wait)
        event = xcb_poll_for_event(window->connection);
    else if (platform_watch_fd() < 0 && wait_limit_ms < 0)
        event = xcb_wait_for_event(window->connection);
    else
        event = wait_for_event_or_change(window->connection, wait_limit_ms);
    process_event_batch(window, event);
    return xcb_connection_has_error(window->connection) == 0;
}

int platform_run_loop(platform_window *window, const platform_loop *loop)
{
    while (!window->quit) {
        // While paused, and while nothing can be drawn until the window
        // changes, the loop sleeps in the wait for the next event. A change
        // notice ends the wait, and so does the end of the quiet time that
        // the reload waits for.
        loop_wait wait = loop->wait(loop->app);
        if (!platform_handle_events(window, window->pause || wait.idle, wait.limit_ms)) {
            loop->connection_lost(loop->app);
            break;
        }
        loop->watch(loop->app);
        loop_turn turn = loop->turn(loop->app, false);
        if (turn == TURN_FAILED)
            return 1;
        if (turn == TURN_QUIT)
            break;
        if (turn == TURN_IDLE)
            sleep_ms(16);
    }
    return 0;
}

void platform_open_debug_console()
{
    // The terminal is the console.
}

void platform_show_usage(const char *program_name)
{
    print_usage(program_name);
    print_more_usage_to(stdout);
}

void platform_show_error(const char *, const char *)
{
    // The text is on the terminal already.
}
