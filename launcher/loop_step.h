// One turn of the program, the step that every platform's loop calls (the
// XCB loop once per batch of events, the Win32 loop once per WM_PAINT): the
// key actions, then the rebuild or the frame. The platform loops are handed
// it as a platform_loop record, so that they never name the core.
#pragma once

#include <cstdint>

#include "launcher/platform.h"
#include "launcher/renderer.h"

// Key codes (Windows virtual-key codes in both builds).
constexpr uint8_t key_escape = 27;
constexpr uint8_t key_space = 32;
constexpr uint8_t key_digit_0 = 48;
constexpr uint8_t key_digit_1 = 49;
constexpr uint8_t key_z = 90;
// The time keys: ones that shaders rarely read (they still reach the keyboard texture).
constexpr uint8_t key_backspace = 0x08;      // restart
constexpr uint8_t key_period = 0xBE;         // one frame's step while paused
constexpr uint8_t key_bracket_left = 0xDB;   // half the speed
constexpr uint8_t key_bracket_right = 0xDD;  // twice the speed

void apply_key_toggles(renderer *r);

// "--frames N" promises an end: when the set-up has failed, so that no frame
// can come until the window changes, prints why and returns true (the run
// then ends with status 1).
bool frames_cannot_come(const renderer *r);

// Draws one frame when set up; sets quit when the frame failed (exit status
// 1) or the frame limit has been reached.
void draw_frame(renderer *r);

// Reports the lost connection to the display once and ends the run with
// status 1.
void end_on_lost_connection(renderer *r);

// What a turn does, decided from the state, the window record (after the
// key actions) and the platform's pacing.
enum turn_action {
    ACTION_IDLE,     // minimised: nothing, the loop sleeps a little
    ACTION_REBUILD,  // the target changed: make it again first
    ACTION_QUIT,     // the run ends as asked
    ACTION_DRAW,     // a frame
    ACTION_NOTHING,  // nothing to draw (not set up, or paused without input)
};
turn_action choose_turn_action(renderer_state state, const platform_window *window, bool paused_draws_need_input);

// The turn itself: the key actions, then the action. paused_draws_need_input: a paused window draws only
// after input (the Win32 loop, which does not block while paused).
loop_turn renderer_turn(renderer *r, bool paused_draws_need_input);

// The record a platform loop runs with.
platform_loop renderer_loop(renderer *r);

// The headless loop: frames until quit, with no input; returns the exit status.
int run_headless_loop(renderer *r);
