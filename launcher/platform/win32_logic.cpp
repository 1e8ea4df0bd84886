#include "launcher/platform/win32_logic.h"

#include <cstdlib>
#include <cwchar>

#include "launcher/key_state.h"

// --- Argument copies -------------------------------------------------------

static void copy_ascii(char *out, const wchar_t *in, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = in[i];
        out[i] = (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
    }
    out[length] = '\0';
}

argument_copies copy_arguments(int count, const wchar_t *const *wide, narrow_converter convert,
                               byte_allocator allocate)
{
    argument_copies copies = {};
    if (count < 1 || wide == nullptr)
        return copies;
    copies.values = static_cast<char **>(allocate(sizeof(char *) * static_cast<size_t>(count)));
    if (copies.values == nullptr)
        return copies;
    copies.count = count;
    for (int i = 0; i < count; ++i) {
        copies.values[i] = nullptr;
        if (wide[i] == nullptr)
            continue;
        size_t length = wcslen(wide[i]);
        size_t size = length * narrow_bytes_per_unit + 1;
        char *copy = static_cast<char *>(allocate(size));
        if (copy == nullptr)
            continue;
        if (!convert(copy, size, wide[i]))
            copy_ascii(copy, wide[i], length);
        copies.values[i] = copy;
    }
    return copies;
}

void free_argument_copies(argument_copies *copies)
{
    if (copies->values != nullptr) {
        for (int i = 0; i < copies->count; ++i)
            free(copies->values[i]);
        free(copies->values);
    }
    *copies = {};
}

// --- Input messages ----------------------------------------------------------

static bool accepted_key(uint64_t code)
{
    return code >= 1 && code <= 254;
}

static void update_click_latch(platform_window *window, win32_input_state *state)
{
    if (window->left_button && !state->left_click_latched) {
        state->left_click_latched = true;
        window->click_x = window->mouse_x;
        window->click_y = window->mouse_y;
    } else if (!window->left_button && state->left_click_latched) {
        state->left_click_latched = false;
        window->click_x = -abs(window->click_x);
        window->click_y = -abs(window->click_y);
    }
}

void translate_input_message(platform_window *window, win32_input_state *state, uint32_t message, uint64_t wparam,
                             uint64_t lparam)
{
    switch (message) {
    case message_key_down:
        window->input_event = true;
        if (accepted_key(wparam) && (lparam & key_previous_state_bit) == 0)
            key_went_down(&window->keys, static_cast<uint8_t>(wparam));
        break;
    case message_key_up:
        window->input_event = true;
        if (accepted_key(wparam))
            key_went_up(&window->keys, static_cast<uint8_t>(wparam));
        break;
    case message_mouse_move:
        window->input_event = true;
        window->mouse_x = static_cast<int32_t>(lparam & 0xFFFF);
        window->mouse_y = window->height - static_cast<int32_t>((lparam >> 16) & 0xFFFF);
        break;
    case message_left_button_down:
    case message_left_button_up:
        window->input_event = true;
        window->left_button = message == message_left_button_down;
        break;
    case message_right_button_down:
    case message_right_button_up:
        window->input_event = true;
        window->right_button = message == message_right_button_down;
        break;
    default:
        break;
    }
    update_click_latch(window, state);
}

void apply_size_message(platform_window *window, bool minimized, uint64_t lparam)
{
    if (minimized) {
        window->is_minimized = true;
        return;
    }
    window->is_minimized = false;
    int32_t width = static_cast<int32_t>(lparam & 0xFFFF);
    int32_t height = static_cast<int32_t>((lparam >> 16) & 0xFFFF);
    if (width == window->width && height == window->height)
        return;
    window->width = width;
    window->height = height;
    if (width != 0 && height != 0)
        window->resize_event = true;
    else
        window->is_minimized = true;
}

// --- Frame work of WM_PAINT ----------------------------------------------------

static void paint_steps(platform_window *window, paint_state *state, const paint_hooks *hooks)
{
    const platform_loop *loop = hooks->loop;
    switch (loop->turn(loop->app, true)) {
    case TURN_IDLE:
        hooks->sleep(idle_sleep_ms);
        return;
    case TURN_FAILED:
        state->released = true;
        hooks->post_quit(1);
        return;
    case TURN_QUIT:
        hooks->post_quit(0);
        return;
    case TURN_GO_ON:
        break;
    }
    if (window->pause && !window->input_event)
        hooks->sleep(idle_sleep_ms);
}

void paint_pass(platform_window *window, paint_state *state, const paint_hooks *hooks)
{
    if (state->running || state->released)
        return;
    state->running = true;
    paint_steps(window, state, hooks);
    state->running = false;
}

// --- Clock ---------------------------------------------------------------------

double counter_to_ms(int64_t count, int64_t frequency)
{
    int64_t seconds = count / frequency;
    int64_t nanoseconds = static_cast<int64_t>(static_cast<double>(count % frequency) * 1e9 /
                                               static_cast<double>(frequency));
    return static_cast<double>(seconds * 1000) + static_cast<double>(nanoseconds) / 1e6;
}

double next_clock_reading(clock_state *state, bool counter_ok, double counter_ms, double tick_ms)
{
    if (!counter_ok && !state->on_ticks) {
        state->on_ticks = true;
        state->ticks_offset = state->started ? state->last - tick_ms : 0.0;
    }
    double value = state->on_ticks ? tick_ms + state->ticks_offset : counter_ms;
    if (state->started && value < state->last)
        value = state->last;
    state->started = true;
    state->last = value;
    return value;
}
