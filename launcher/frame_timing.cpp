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

void update_time(frame_clock *clock, platform_window *window, bool fps_lock)
{
    if (fps_lock)
        limit_fps(clock, 30);
    float delta = get_frame_delta(clock);
    if (!window->pause)
        window->time += delta;
    window->frame += 1;
    window->time_delta = delta;
}

void start_fixed_time(frame_clock *clock, platform_window *window, int32_t fps)
{
    clock->fixed_frames = 0;
    window->time = 0.0f;
    window->time_delta = static_cast<float>(1.0 / fps);
}

void update_fixed_time(frame_clock *clock, platform_window *window, int32_t fps)
{
    // Computed from the count, not summed, so that no rounding piles up.
    if (!window->pause)
        ++clock->fixed_frames;
    window->time = static_cast<float>(static_cast<double>(clock->fixed_frames) / fps);
    window->frame += 1;
    window->time_delta = static_cast<float>(1.0 / fps);
}

