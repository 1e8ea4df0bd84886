#include "launcher/gpu_wait.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_context.h"
#include "launcher/main_loop.h"
#include "launcher/platform.h"
#include "launcher/render_frame.h"
#include "launcher/render_setup.h"
#include "launcher/scene.h"

namespace {

bool still_working_reported;
uint32_t seconds_since_quit;  // steps of waiting since quit was set

}  // namespace

vk_wait_hook gpu_wait_hook(platform_window *window)
{
    return {gpu_wait_step, window};
}

void gpu_wait_step(void *context, uint32_t)
{
    platform_window *window = static_cast<platform_window *>(context);
    if (!still_working_reported) {
        printf("The GPU is still working on the frame; waiting for it.\n");
        still_working_reported = true;
    }
    if (window->quit) {
        if (++seconds_since_quit >= forced_exit_seconds) {
            printf("The frame is still not done %u s after the request to quit; ending at once.\n",
                   forced_exit_seconds);
            fflush(stdout);
            std::_Exit(launcher.exit_status);
        }
        return;
    }
    // A headless run has no events; it waits for as long as the GPU takes.
    if (launcher.headless != nullptr)
        return;
    // A pass of the main loop without the frame: the key actions see the
    // presses of these events once (apply_key_toggles takes them), and the
    // texture shows them in the next frame.
    if (!platform_read_events(window)) {
        end_on_lost_connection(window);
        return;
    }
    apply_key_toggles(window);
}

void finish_frame_in_flight(platform_window *window)
{
    // After a failure a fence may never be signalled (its submission
    // failed); the release's own idle wait is enough then.
    if (launcher.exit_status != 0 || !window->prepared || launcher.dev == nullptr)
        return;
    VkDevice device = launcher.dev->device;
    vk_wait_hook hook = gpu_wait_hook(window);
    if (!first_buffer_submission && buffer_fence != VK_NULL_HANDLE)
        vk_wait_for_fence(device, buffer_fence, &hook);
    if (!essentials.first_submission && essentials.exec_fence != VK_NULL_HANDLE)
        vk_wait_for_fence(device, essentials.exec_fence, &hook);
}
