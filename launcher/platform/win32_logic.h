// The decisions of the Win32 layer, over plain values: the argument copies,
// the input messages (key repeat rule, the 1..254 code range, the click
// latch), the WM_SIZE rules, the frame work of WM_PAINT and the clock's
// fallback. Nothing here needs <windows.h>, so all of it builds and is tested
// natively as well; win32_window.cpp and win32_clock.cpp feed it the values
// they get from Win32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/platform.h"
#include "launcher/platform_window.h"

// --- Argument copies -------------------------------------------------------

// Converts the wide string `in` into `out` (`size` bytes: room for the
// longest code page there is, UTF-8, at `narrow_bytes_per_unit` bytes per
// UTF-16 unit, plus one); false when it cannot (a character the code page
// cannot hold, or more bytes than fit).
using narrow_converter = bool (*)(char *out, size_t size, const wchar_t *in);
using byte_allocator = void *(*)(size_t size);
constexpr size_t narrow_bytes_per_unit = 3;

struct argument_copies {
    int count;
    char **values;  // count entries; an entry whose copy could not be allocated is null
};

// Copies `count` wide arguments into narrow strings. A failed array
// allocation (or no arguments at all) gives count 0. A failed copy
// allocation leaves that entry null, which the option scan skips. An argument
// that `convert` refuses is copied character by character instead: ASCII
// characters unchanged, every other one as '?', so that options and numbers
// always arrive intact.
argument_copies copy_arguments(int count, const wchar_t *const *wide, narrow_converter convert,
                               byte_allocator allocate);
// Frees every copy, then the array; the record becomes empty.
void free_argument_copies(argument_copies *copies);

// --- Input messages ----------------------------------------------------------

// The message numbers the translation looks at; win32_window.cpp checks them
// against <windows.h>.
constexpr uint32_t message_size = 0x0005;
constexpr uint32_t message_key_down = 0x0100;
constexpr uint32_t message_key_up = 0x0101;
constexpr uint32_t message_mouse_move = 0x0200;
constexpr uint32_t message_left_button_down = 0x0201;
constexpr uint32_t message_left_button_up = 0x0202;
constexpr uint32_t message_right_button_down = 0x0204;
constexpr uint32_t message_right_button_up = 0x0205;

// Bit 30 of a key message's LPARAM: the key was already down (a repeat).
constexpr uint64_t key_previous_state_bit = uint64_t{1} << 30;

struct win32_input_state {
    bool left_click_latched;  // the current left press is already in click_x, click_y
};

// What the message loop does with a message after it has been dispatched:
// keys into the key state (real presses of codes 1..254 only), the pointer
// and the buttons into the window record, then the click latch, which runs
// after every message whatever its kind.
void translate_input_message(platform_window *window, win32_input_state *state, uint32_t message, uint64_t wparam,
                             uint64_t lparam);

// WM_SIZE: `minimized` when the size type is SIZE_MINIMIZED; `lparam` holds
// the client width (low 16 bits) and height (high 16 bits).
void apply_size_message(platform_window *window, bool minimized, uint64_t lparam);

// --- Frame work of WM_PAINT ----------------------------------------------------

struct paint_hooks {
    const platform_loop *loop;  // the program's turn
    void (*sleep)(int32_t milliseconds);
    void (*post_quit)(int code);
};

struct paint_state {
    bool running;   // inside a paint pass (a modal loop, such as a message box, may paint again)
    bool released;  // a turn ended the run; nothing may be drawn any more
};

// One pass of the frame work: the program's turn (key actions, then the
// rebuild or the frame; a paused window draws only after input), then what
// the turn asks of the loop: the minimised sleep, the quit message (code 1
// after a failed turn) or the paused sleep. A pass entered while another
// runs, and every pass after a failed turn, does nothing.
void paint_pass(platform_window *window, paint_state *state, const paint_hooks *hooks);

constexpr int32_t idle_sleep_ms = 16;

// --- Clock ---------------------------------------------------------------------

// A performance-counter reading in milliseconds: whole seconds times 1000
// plus the remainder's nanoseconds / 1e6. `frequency` must be positive.
double counter_to_ms(int64_t count, int64_t frequency);

struct clock_state {
    bool started;
    double last;           // the last value handed out
    bool on_ticks;         // the counter failed once; the tick count is used from then on
    double ticks_offset;   // added to tick readings so that they continue from `last`
};

// The value get_time_ms hands out. While the counter works its reading is
// used; from the first failure on, the millisecond tick count takes over,
// shifted so that it continues where the counter left off. Never less than
// the value before.
double next_clock_reading(clock_state *state, bool counter_ok, double counter_ms, double tick_ms);
