#include "launcher/gpu_wait.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/loop_step.h"
#include "launcher/platform.h"

namespace {

// A step of a long wait; `seconds` as in vk_wait_hook.
void gpu_wait_step(void *context, uint32_t)
{
    renderer *r = static_cast<renderer *>(context);
    platform_window *window = r->window;
    if (!r->gpu_wait.still_working_reported) {
        printf("The GPU is still working on the frame; waiting for it.\n");
        r->gpu_wait.still_working_reported = true;
    }
    if (window->quit) {
        if (++r->gpu_wait.seconds_since_quit >= forced_exit_seconds) {
            printf("The frame is still not done %u s after the request to quit; ending at once.\n",
                   forced_exit_seconds);
            fflush(stdout);
            std::_Exit(r->exit_status);
        }
        return;
    }
    // Without a window system there are no events; the wait lasts for as
    // long as the GPU takes.
    if (!window->has_events)
        return;
    // A pass of the loop without the frame: the key actions see the presses
    // of these events once (apply_key_toggles takes them), and the texture
    // shows them in the next frame.
    if (!platform_read_events(window)) {
        end_on_lost_connection(r);
        return;
    }
    apply_key_toggles(r);
}

// A step of a compile's wait; false once quit is asked (Escape, the close
// button, a lost connection): nothing is left to wait for then.
bool compile_wait_step(void *context)
{
    renderer *r = static_cast<renderer *>(context);
    platform_window *window = r->window;
    if (window->quit || !window->has_events)
        return !window->quit;
    if (!platform_read_events(window)) {
        end_on_lost_connection(r);
        return false;
    }
    apply_key_toggles(r);
    return !window->quit;
}

}  // namespace

vk_wait_hook gpu_wait_hook(renderer *r)
{
    return {gpu_wait_step, r};
}

glsl_wait_hook compile_wait_hook(renderer *r)
{
    return {compile_wait_step, r};
}
