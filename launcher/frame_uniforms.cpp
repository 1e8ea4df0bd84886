#include "launcher/frame_uniforms.h"

#include <cstdlib>

void fill_frame_uniforms(frame_uniforms *uniforms, const platform_window *window, const local_date *date,
                         bool surface_not_unorm, bool *prev_left_button_state)
{
    bool prev = *prev_left_button_state;
    *prev_left_button_state = window->left_button;

    uniforms->mouse[0] = static_cast<float>(window->mouse_x);
    uniforms->mouse[1] = static_cast<float>(window->mouse_y);
    uniforms->mouse[2] = static_cast<float>(window->click_x);
    uniforms->mouse[3] = static_cast<float>(prev ? -abs(window->click_y) : window->click_y);

    uniforms->date[0] = static_cast<float>(date->year);
    uniforms->date[1] = static_cast<float>(date->month);
    uniforms->date[2] = static_cast<float>(date->day);
    double seconds = static_cast<double>(static_cast<float>(date->millisecond)) / 1000.0 + date->second +
                     60.0 * date->minute + 3600.0 * date->hour;
    uniforms->date[3] = static_cast<float>(seconds);

    uniforms->mouse_left_down = window->left_button ? 1 : 0;
    uniforms->mouse_right_down = window->right_button ? 1 : 0;
    uniforms->iResolution[0] = static_cast<float>(window->width);
    uniforms->iResolution[1] = static_cast<float>(window->height);
    uniforms->shader_toggle = window->shader_toggle ? 1 : 0;
    uniforms->state_flags = (window->pause ? 1u : 0u) + (surface_not_unorm ? 10u : 0u);
    uniforms->time = window->time;
    uniforms->time_delta = window->time_delta;
    uniforms->frame = window->frame;
}
