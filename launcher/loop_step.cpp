#include "launcher/loop_step.h"

#include <cstdio>

#include "launcher/error_overlay.h"
#include "launcher/key_state.h"
#include "launcher/live_reload.h"
#include "launcher/render_frame.h"
#include "launcher/render_setup.h"

namespace {

renderer *of(void *app)
{
    return static_cast<renderer *>(app);
}

loop_turn turn(void *app, bool paused_draws_need_input)
{
    return renderer_turn(of(app), paused_draws_need_input);
}

void watch(void *app)
{
    live_reload_step(of(app), get_time_ms());
}

loop_wait wait(void *app)
{
    const renderer *r = of(app);
    loop_wait w = {};
    // Nothing can be drawn until the window (or a watched file) changes;
    // the errors of a failed set-up are shown first.
    w.idle = r->state == RENDERER_NOT_SET_UP && !r->window->resize_event && !r->overlay.message_frame_due;
    w.watching = r->watch.enabled;
    w.limit_ms = debounce_wait_ms(&r->watch.debounce, get_time_ms());
    return w;
}

void connection_lost(void *app)
{
    end_on_lost_connection(of(app));
}

void change_speed(renderer *r, double factor)
{
    set_time_scale(&r->clock, r->fixed_fps, time_scale(&r->clock) * factor);
    printf("Time runs at %g times the clock\n", time_scale(&r->clock));
}

void apply_time_keys(renderer *r)
{
    const keyboard_state *keys = &r->window->keys;
    if (key_pressed(keys, key_backspace))
        r->clock.restart = true;
    if (key_pressed(keys, key_period) && r->window->pause)
        r->clock.step = true;
    if (key_pressed(keys, key_bracket_left))
        change_speed(r, 0.5);
    if (key_pressed(keys, key_bracket_right))
        change_speed(r, 2.0);
}

}  // namespace

void apply_key_toggles(renderer *r)
{
    platform_window *window = r->window;
    keyboard_state *keys = &window->keys;
    if (key_pressed(keys, key_escape))
        window->quit = true;
    if (key_pressed(keys, key_space))
        window->pause = !window->pause;
    if (key_pressed(keys, key_digit_0))
        window->shader_toggle = !window->shader_toggle;
    if (key_pressed(keys, key_digit_1))
        window->fps_lock = !window->fps_lock;
    if (!key_pressed(keys, key_z)) {
        r->screenshot_key_armed = true;
    } else if (r->screenshot_key_armed) {
        r->screenshot_requested = true;
        r->screenshot_key_armed = false;
    }
    apply_time_keys(r);
    take_key_presses(keys);
}

bool frames_cannot_come(const renderer *r)
{
    if (r->frame_limit <= 0 || r->state == RENDERER_SET_UP || r->window->is_minimized)
        return false;
    printf("Nothing can be drawn, so the run ends before its %d frames (--frames).\n", r->frame_limit);
    return true;
}

void draw_frame(renderer *r)
{
    platform_window *window = r->window;
    // quit may already be set: a request that arrived while the frame
    // waited for the GPU.
    if (!render_frame(r)) {
        window->quit = true;
        r->exit_status = 1;
    }
    live_reload_after_frame(&r->watch);
    if (r->frame_limit > 0 && window->frame >= r->frame_limit)
        window->quit = true;
}

void end_on_lost_connection(renderer *r)
{
    if (!r->lost_connection_reported)
        printf("The connection to the X server was lost.\n");
    r->lost_connection_reported = true;
    r->window->quit = true;
    r->exit_status = 1;
}

turn_action choose_turn_action(renderer_state state, const platform_window *window, bool paused_draws_need_input)
{
    if (window->is_minimized)
        return ACTION_IDLE;
    if (window->resize_event || state == RENDERER_NEEDS_REBUILD)
        return ACTION_REBUILD;
    if (paused_draws_need_input && window->pause && !window->input_event)
        return ACTION_NOTHING;
    if (window->quit)
        return ACTION_QUIT;
    return state == RENDERER_SET_UP ? ACTION_DRAW : ACTION_NOTHING;
}

loop_turn renderer_turn(renderer *r, bool paused_draws_need_input)
{
    platform_window *window = r->window;
    apply_key_toggles(r);
    bool exposed = window->exposed;
    window->exposed = false;
    switch (choose_turn_action(r->state, window, paused_draws_need_input)) {
    case ACTION_IDLE: return TURN_IDLE;
    case ACTION_QUIT: return TURN_QUIT;
    case ACTION_NOTHING:
        // Nothing set up, but errors to show: once, and again whenever the
        // window system lost the window's contents.
        if (r->state == RENDERER_NOT_SET_UP && !r->overlay.messages.empty() &&
            (r->overlay.message_frame_due || exposed) && !draw_message_frame(r)) {
            window->quit = true;
            r->exit_status = 1;
            return TURN_FAILED;
        }
        break;
    case ACTION_DRAW: draw_frame(r); break;
    case ACTION_REBUILD:
        // A set-up that failed is tried again on the next resize (or
        // whatever else asks for a rebuild), not on every turn: each try
        // prints its reports, and on Windows each report is a message box.
        window->resize_event = false;
        if (render_rebuild(r) == REBUILD_RUN_ENDS) {
            window->quit = true;
            r->exit_status = 1;
            return TURN_FAILED;
        }
        if (frames_cannot_come(r))
            return TURN_FAILED;
        break;
    }
    return window->is_minimized ? TURN_IDLE : TURN_GO_ON;
}

platform_loop renderer_loop(renderer *r)
{
    return {r, turn, watch, wait, connection_lost};
}

int run_headless_loop(renderer *r)
{
    while (!r->window->quit) {
        reset_pressed_keys(&r->window->keys);
        draw_frame(r);
    }
    return r->exit_status;
}
