#include "launcher/frame_timing.h"

#include "launcher/platform.h"

float get_frame_delta(frame_clock *clock)
{
    if (clock->previous_delta_reading == 0)
        clock->previous_delta_reading = get_time_ms();
    double now = get_time_ms();
    if (static_cast<int64_t>(now) == static_cast<int64_t>(clock->previous_delta_reading))
        return minimum_frame_delta;
    double d = now - clock->previous_delta_reading;
    if (!(d > 0))
        d = 1.0;
    float r = static_cast<float>(d) / 1000.0f;
    if (r > 1.0f)
        r = 1.0f;
    else if (!(r > 0))
        r = minimum_frame_delta;
    clock->previous_delta_reading = now;
    return r;
}

void limit_fps(frame_clock *clock, int32_t target_fps)
{
    if (clock->previous_limit_reading == 0.0)
        clock->previous_limit_reading = get_time_ms();
    double now = get_time_ms();
    if (now == clock->previous_limit_reading)
        return;
    double period = (1.0 / (target_fps > 0 ? target_fps : 1)) * 1000.0;
    double elapsed = now - clock->previous_limit_reading;
    if (!(elapsed > 0))
        elapsed = 1.0;
    double remaining = period - elapsed;
    if (remaining <= 0) {
        clock->previous_limit_reading = now;
        return;
    }
    sleep_ms(static_cast<int32_t>(remaining));
    clock->previous_limit_reading = get_time_ms();
}

double time_scale(const frame_clock *clock)
{
    return clock->time_scale > 0 ? clock->time_scale : 1.0;
}

void start_time_at(frame_clock *clock, platform_window *window, double start_time, double scale)
{
    clock->start_time = start_time;
    clock->fixed_base = start_time;
    clock->time_scale = scale;
    window->time = static_cast<float>(start_time);
}

void set_time_scale(frame_clock *clock, int32_t fps, double scale)
{
    if (fps > 0) {
        clock->fixed_base += time_scale(clock) * static_cast<double>(clock->fixed_frames) / fps;
        clock->fixed_frames = 0;
    }
    clock->time_scale = scale < min_time_scale ? min_time_scale : scale > max_time_scale ? max_time_scale : scale;
}

void restart_time(frame_clock *clock, platform_window *window)
{
    clock->fixed_frames = 0;
    clock->fixed_base = clock->start_time;
    clock->step = false;
    clock->restart = false;
    window->time = static_cast<float>(clock->start_time);
    window->frame = 0;
}

void update_time(frame_clock *clock, platform_window *window, bool fps_lock)
{
    if (fps_lock)
        limit_fps(clock, 30);
    float delta = get_frame_delta(clock);
    double scale = time_scale(clock);
    // The plain clock (speed 1) adds the float delta itself, as it always has.
    float scaled = scale == 1.0 ? delta : static_cast<float>(delta * scale);
    if (!window->pause) {
        window->time += scaled;
    } else if (clock->step) {
        scaled = static_cast<float>(paused_step_seconds * scale);
        window->time += scaled;
    }
    clock->step = false;
    window->frame += 1;
    window->time_delta = scaled;
}

void start_fixed_time(frame_clock *clock, platform_window *window, int32_t fps)
{
    clock->fixed_frames = 0;
    clock->fixed_base = clock->start_time;
    window->time = static_cast<float>(clock->start_time);
    window->time_delta = static_cast<float>(time_scale(clock) / fps);
}

void update_fixed_time(frame_clock *clock, platform_window *window, int32_t fps)
{
    // Computed from the count, not summed, so that no rounding piles up.
    if (!window->pause || clock->step)
        ++clock->fixed_frames;
    clock->step = false;
    double scale = time_scale(clock);
    window->time = static_cast<float>(clock->fixed_base + scale * static_cast<double>(clock->fixed_frames) / fps);
    window->frame += 1;
    window->time_delta = static_cast<float>(scale / fps);
}

