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

extern uint8_t key_states[key_code_count * key_state_bytes];
extern uint8_t keyboard_pixels[keyboard_pixel_bytes];
extern bool keyboard_dirty;
extern bool key_event_seen;

// The two writer rules of the platform layers.
void key_went_down(uint8_t code);
void key_went_up(uint8_t code);
// Down again without a new press: the second half of an auto-repeat pair.
void key_down_again(uint8_t code);
// keyboard_dirty is set by every change of the texels and cleared only when
// a frame takes them for its upload (keyboard_frame_starts, right before the
// upload or, when nothing is dirty, at the frame's start). reset_pressed_keys
// runs after the frame is drawn and clears the pressed bytes that frame
// showed, marking the cleared row for upload; presses that came later (while
// the frame waited for the GPU, say) or while nothing was drawn stay until a
// frame has shown them. Key code 255 is never reset.
void keyboard_frame_starts();
// Any texel not zero: what a texture that starts at zero lacks.
bool keyboard_has_state();
void reset_pressed_keys();
// Back to the start state; for tests.
void clear_key_state();

// The key actions look at the presses since the loop last took them, once
// per pass, whether or not that pass draws a frame; the pressed row of the
// texture lives on until a frame has shown it.
extern uint8_t key_presses_for_actions[key_code_count];
inline bool key_pressed(uint8_t code)
{
    return key_presses_for_actions[code] != 0;
}
void take_key_presses();
