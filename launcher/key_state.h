// Host side of the keyboard texture: three state bytes per key code and the
// 256 x 3 RGBA8 texels that mirror them, plus the dirty and event flags.
#pragma once

#include <cstdint>

constexpr int key_code_count = 256;
constexpr int key_state_bytes = 3;  // down, pressed since the last reset, toggled
constexpr int keyboard_texture_width = 256;
constexpr int keyboard_texture_height = 3;
constexpr int keyboard_pixel_bytes = keyboard_texture_width * keyboard_texture_height * 4;

enum key_state_row : int { KEY_DOWN = 0, KEY_PRESSED = 1, KEY_TOGGLED = 2 };

// All zero is the start state: `keyboard_state keys = {};`.
struct keyboard_state {
    uint8_t states[key_code_count * key_state_bytes];
    uint8_t pixels[keyboard_pixel_bytes];
    bool dirty;
    bool event_seen;
    uint8_t presses_for_actions[key_code_count];
    uint8_t pressed_in_frame[key_code_count];  // the pressed bytes as the texture of the frame being drawn has them
};

// The two writer rules of the platform layers.
void key_went_down(keyboard_state *keys, uint8_t code);
void key_went_up(keyboard_state *keys, uint8_t code);
// Down again without a new press: the second half of an auto-repeat pair.
void key_down_again(keyboard_state *keys, uint8_t code);
// dirty is set by every change of the texels and cleared only when a frame
// takes them for its upload (keyboard_frame_starts, right before the upload
// or, when nothing is dirty, at the frame's start). reset_pressed_keys runs
// after the frame is drawn and clears the pressed bytes that frame showed,
// marking the cleared row for upload; presses that came later (while the
// frame waited for the GPU, say) or while nothing was drawn stay until a
// frame has shown them. Key code 255 is never reset.
void keyboard_frame_starts(keyboard_state *keys);
// Any texel not zero: what a texture that starts at zero lacks.
bool keyboard_has_state(const keyboard_state *keys);
void reset_pressed_keys(keyboard_state *keys);

// The key actions look at the presses since the loop last took them, once
// per pass, whether or not that pass draws a frame; the pressed row of the
// texture lives on until a frame has shown it.
inline bool key_pressed(const keyboard_state *keys, uint8_t code)
{
    return keys->presses_for_actions[code] != 0;
}
void take_key_presses(keyboard_state *keys);
