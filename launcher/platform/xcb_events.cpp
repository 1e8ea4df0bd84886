#include "launcher/platform/xcb_events.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb_keysyms.h>

#include "launcher/key_state.h"

uint8_t key_map[256];

namespace {

struct key_row {
    uint32_t keysym;
    uint8_t code;
};

// In table order; a later row overwrites an earlier one on the same keycode.
constexpr key_row fixed_rows[] = {
    {0xFF1B, 0x1B},
    {0xFFE3, 0x11}, {0xFFE1, 0x10}, {0xFFE9, 0x12}, {0xFFEB, 0x5B},
    {0xFFE4, 0x11}, {0xFFE2, 0x10}, {0xFFEA, 0x12}, {0xFFEC, 0x5C},
    {0xFF08, 0x08}, {0xFF09, 0x09}, {0xFF0D, 0x0D}, {0xFF13, 0x13}, {0xFFE5, 0x14},
    {0xFF55, 0x21}, {0xFF56, 0x22}, {0xFF57, 0x23}, {0xFF50, 0x24},
    {0xFF51, 0x25}, {0xFF52, 0x26}, {0xFF53, 0x27}, {0xFF54, 0x28},
    {0xFF63, 0x2D}, {0xFFFF, 0x2E}, {0xFF60, 0x5D},
};
constexpr key_row keypad_rows[] = {
    {0xFF80, 0x20}, {0xFF89, 0x09},
    {0xFF95, 0xF6}, {0xFF96, 0xF3}, {0xFF97, 0xF7}, {0xFF98, 0xF5}, {0xFF99, 0xF1},
    {0xFF9A, 0xF8}, {0xFF9B, 0xF2}, {0xFF9C, 0xF0}, {0xFF9E, 0xEF}, {0xFF9F, 0xF9},
    {0xFF8D, 0x0D}, {0xFFAA, 0x6A}, {0xFFAB, 0x6B}, {0xFFAD, 0x6D}, {0xFFAC, 0x6E}, {0xFFAF, 0x6F},
};
constexpr key_row lock_rows[] = {{0xFF7F, 0x90}, {0xFF14, 0x91}};
constexpr key_row punctuation_rows[] = {
    {0x3B, 0xBA}, {0x3D, 0xBB}, {0x2C, 0xBC}, {0x2D, 0xBD}, {0x2E, 0xBE}, {0x2F, 0xBF}, {0x60, 0xC0},
    {0x5B, 0xDB}, {0x5C, 0xDC}, {0x5D, 0xDD}, {0x27, 0xDE},
};

constexpr uint32_t keysym_semicolon = 0x3B;
constexpr uint32_t keysym_slash = 0x2F;

void map_row(keysym_lookup lookup, void *context, uint32_t keysym, uint8_t code)
{
    std::vector<uint8_t> keycodes = lookup(context, keysym);
    if (keycodes.empty())
        return;
    if (keysym == keysym_semicolon) {
        // Only the second keycode, and only when there is one.
        if (keycodes.size() >= 2)
            key_map[keycodes[1]] = code;
        return;
    }
    key_map[keycodes[0]] = code;
    if (keysym == keysym_slash && keycodes.size() >= 2)
        key_map[keycodes[1]] = code;
}

template <size_t N>
void map_rows(keysym_lookup lookup, void *context, const key_row (&rows)[N])
{
    for (const key_row &row : rows)
        map_row(lookup, context, row.keysym, row.code);
}

std::vector<uint8_t> xcb_lookup(void *context, uint32_t keysym)
{
    std::vector<uint8_t> keycodes;
    xcb_keycode_t *list = xcb_key_symbols_get_keycode(static_cast<xcb_key_symbols_t *>(context), keysym);
    if (list == nullptr)
        return keycodes;
    for (xcb_keycode_t *k = list; *k != XCB_NO_SYMBOL; ++k)
        keycodes.push_back(*k);
    free(list);
    return keycodes;
}

constexpr uint16_t num_lock_mask = XCB_MOD_MASK_2;

// Time of each key's last release. X auto-repeat sends a release and a press
// with the same time (never 0, the time of events that other clients send);
// the two may reach the program in one batch or in two. A real tap has a
// press and a release with different times, in one batch or not.
xcb_timestamp_t last_release_time[256];
bool last_release_seen[256];

}  // namespace

void build_key_map_from(keysym_lookup lookup, void *context)
{
    memset(key_map, 0, sizeof key_map);
    for (uint32_t c = 'A'; c <= 'Z'; ++c)
        map_row(lookup, context, c, static_cast<uint8_t>(c));
    map_row(lookup, context, 0x20, 0x20);
    for (uint32_t c = '0'; c <= '9'; ++c)
        map_row(lookup, context, c, static_cast<uint8_t>(c));
    map_rows(lookup, context, fixed_rows);
    for (uint32_t d = 0; d <= 9; ++d)
        map_row(lookup, context, 0xFFB0 + d, static_cast<uint8_t>(0x60 + d));
    map_rows(lookup, context, keypad_rows);
    for (uint32_t f = 0; f < 12; ++f)
        map_row(lookup, context, 0xFFBE + f, static_cast<uint8_t>(0x70 + f));
    map_rows(lookup, context, lock_rows);
    map_rows(lookup, context, punctuation_rows);
}

void build_key_map(xcb_connection_t *connection)
{
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (symbols == nullptr)
        return;
    build_key_map_from(xcb_lookup, symbols);
    xcb_key_symbols_free(symbols);
}

uint8_t translate_keypad(bool num_lock, uint8_t code)
{
    if (code < 0xEF || code > 0xF9)
        return code;
    static constexpr uint8_t with_num_lock[11] = {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6E};
    static constexpr uint8_t without_num_lock[11] = {0x2D, 0x23, 0x28, 0x22, 0x25, 0x00,
                                                     0x27, 0x24, 0x26, 0x21, 0x2E};
    return num_lock ? with_num_lock[code - 0xEF] : without_num_lock[code - 0xEF];
}

void handle_event(platform_window *window, const xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
        auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        uint8_t code = key_map[key->detail];
        if (code == 0)
            break;
        code = translate_keypad((key->state & num_lock_mask) != 0, code);
        if (!window->keys.states[code * key_state_bytes + KEY_DOWN]) {
            if (last_release_seen[code] && key->time != 0 && key->time == last_release_time[code])
                key_down_again(&window->keys, code);  // the press of a repeat pair: no new press
            else
                key_went_down(&window->keys, code);
        }
        last_release_seen[code] = false;
        break;
    }
    case XCB_KEY_RELEASE: {
        auto *key = reinterpret_cast<const xcb_key_release_event_t *>(event);
        uint8_t code = key_map[key->detail];
        if (code == 0)
            break;
        code = translate_keypad((key->state & num_lock_mask) != 0, code);
        last_release_time[code] = key->time;
        last_release_seen[code] = true;
        key_went_up(&window->keys, code);
        break;
    }
    case XCB_BUTTON_PRESS: {
        auto *button = reinterpret_cast<const xcb_button_press_event_t *>(event);
        if (button->detail == 1) {
            window->click_x = button->event_x;
            window->click_y = window->height - button->event_y;
            window->left_button = true;
        } else if (button->detail == 3) {
            window->right_button = true;
        }
        break;
    }
    case XCB_BUTTON_RELEASE: {
        auto *button = reinterpret_cast<const xcb_button_release_event_t *>(event);
        if (button->detail == 1) {
            window->left_button = false;
            window->click_x = -window->click_x;
            window->click_y = -window->click_y;
        } else if (button->detail == 3) {
            window->right_button = false;
        }
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(event);
        window->mouse_x = motion->event_x;
        window->mouse_y = window->height - motion->event_y;
        break;
    }
    case XCB_EXPOSE: window->exposed = true; break;
    case XCB_CONFIGURE_NOTIFY: {
        auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configure->width != window->width || configure->height != window->height) {
            window->width = configure->width;
            window->height = configure->height;
            window->is_minimized = false;
            if (window->width <= 1 || window->height <= 1)
                window->is_minimized = true;
            else
                window->resize_event = true;
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (window->atom_wm_delete_window != nullptr &&
            message->data.data32[0] == window->atom_wm_delete_window->atom)
            window->quit = true;
        break;
    }
    default:
        break;
    }
}

void forget_key_releases()
{
    memset(last_release_time, 0, sizeof last_release_time);
    memset(last_release_seen, 0, sizeof last_release_seen);
}

void process_event_batch(platform_window *window, xcb_generic_event_t *first_event)
{
    xcb_generic_event_t *event = first_event;
    while (event != nullptr) {
        handle_event(window, event);
        free(event);
        event = xcb_poll_for_event(window->connection);
    }
}
