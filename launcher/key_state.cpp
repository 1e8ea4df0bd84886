#include "launcher/key_state.h"

#include <cstring>

// Only the red byte of a texel carries the state.
static void set_texel(keyboard_state *keys, uint8_t code, int row, uint8_t state)
{
    keys->pixels[row * keyboard_texture_width * 4 + code * 4] = state ? 255 : 0;
}

static void set_state(keyboard_state *keys, uint8_t code, int row, uint8_t state)
{
    keys->states[code * key_state_bytes + row] = state;
    set_texel(keys, code, row, state);
}

void key_went_down(keyboard_state *keys, uint8_t code)
{
    keys->event_seen = true;
    keys->dirty = true;
    set_state(keys, code, KEY_TOGGLED, keys->states[code * key_state_bytes + KEY_TOGGLED] ? 0 : 1);
    set_state(keys, code, KEY_PRESSED, 1);
    set_state(keys, code, KEY_DOWN, 1);
    keys->presses_for_actions[code] = 1;
}

void key_went_up(keyboard_state *keys, uint8_t code)
{
    keys->event_seen = true;
    keys->dirty = true;
    set_state(keys, code, KEY_DOWN, 0);
}

void key_down_again(keyboard_state *keys, uint8_t code)
{
    keys->event_seen = true;
    keys->dirty = true;
    set_state(keys, code, KEY_DOWN, 1);
}

void keyboard_frame_starts(keyboard_state *keys)
{
    for (int code = 0; code < key_code_count; ++code)
        keys->pressed_in_frame[code] = keys->states[code * key_state_bytes + KEY_PRESSED];
    keys->dirty = false;
}

bool keyboard_has_state(const keyboard_state *keys)
{
    for (uint8_t byte : keys->pixels)
        if (byte != 0)
            return true;
    return false;
}

void reset_pressed_keys(keyboard_state *keys)
{
    for (int code = 0; code < 255; ++code) {
        if (!keys->pressed_in_frame[code])
            continue;
        set_state(keys, static_cast<uint8_t>(code), KEY_PRESSED, 0);
        keys->pressed_in_frame[code] = 0;
        keys->dirty = true;
    }
    keys->event_seen = false;
}

void take_key_presses(keyboard_state *keys)
{
    memset(keys->presses_for_actions, 0, sizeof keys->presses_for_actions);
}
