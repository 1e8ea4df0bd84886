#include "launcher/key_state.h"

#include <cstring>

uint8_t key_states[key_code_count * key_state_bytes];
uint8_t keyboard_pixels[keyboard_pixel_bytes];
bool keyboard_dirty;
bool key_event_seen;
uint8_t key_presses_for_actions[key_code_count];
// The pressed bytes as the texture of the frame being drawn has them.
static uint8_t pressed_in_frame[key_code_count];

// Only the red byte of a texel carries the state.
static void set_texel(uint8_t code, int row, uint8_t state)
{
    keyboard_pixels[row * keyboard_texture_width * 4 + code * 4] = state ? 255 : 0;
}

static void set_state(uint8_t code, int row, uint8_t state)
{
    key_states[code * key_state_bytes + row] = state;
    set_texel(code, row, state);
}

void key_went_down(uint8_t code)
{
    key_event_seen = true;
    keyboard_dirty = true;
    set_state(code, KEY_TOGGLED, key_states[code * key_state_bytes + KEY_TOGGLED] ? 0 : 1);
    set_state(code, KEY_PRESSED, 1);
    set_state(code, KEY_DOWN, 1);
    key_presses_for_actions[code] = 1;
}

void key_went_up(uint8_t code)
{
    key_event_seen = true;
    keyboard_dirty = true;
    set_state(code, KEY_DOWN, 0);
}

void key_down_again(uint8_t code)
{
    key_event_seen = true;
    keyboard_dirty = true;
    set_state(code, KEY_DOWN, 1);
}

void keyboard_frame_starts()
{
    for (int code = 0; code < key_code_count; ++code)
        pressed_in_frame[code] = key_states[code * key_state_bytes + KEY_PRESSED];
    keyboard_dirty = false;
}

bool keyboard_has_state()
{
    for (uint8_t byte : keyboard_pixels)
        if (byte != 0)
            return true;
    return false;
}

void reset_pressed_keys()
{
    for (int code = 0; code < 255; ++code) {
        if (!pressed_in_frame[code])
            continue;
        set_state(static_cast<uint8_t>(code), KEY_PRESSED, 0);
        pressed_in_frame[code] = 0;
        keyboard_dirty = true;
    }
    key_event_seen = false;
}

void take_key_presses()
{
    memset(key_presses_for_actions, 0, sizeof key_presses_for_actions);
}

void clear_key_state()
{
    memset(key_states, 0, sizeof key_states);
    memset(key_presses_for_actions, 0, sizeof key_presses_for_actions);
    memset(keyboard_pixels, 0, sizeof keyboard_pixels);
    memset(pressed_in_frame, 0, sizeof pressed_in_frame);
    keyboard_dirty = false;
    key_event_seen = false;
}
