#include "launcher/main_loop.h"

#include "launcher/key_state.h"
#include "launcher/launcher_context.h"
#include "launcher/live_reload.h"
#include "launcher/platform.h"
#include "launcher/render_frame.h"
#include "launcher/render_setup.h"
#include "launcher/scene.h"
#include "vk_utils/vk_instance.h"
#include "vk_utils/vk_render_essentials.h"

bool screenshot_key_armed = true;
int32_t frame_limit;

void apply_key_toggles(platform_window *window)
{
    if (key_pressed(&window->keys, key_escape))
        window->quit = true;
    if (key_pressed(&window->keys, key_space))
        window->pause = !window->pause;
    if (key_pressed(&window->keys, key_digit_0))
        window->shader_toggle = !window->shader_toggle;
    if (key_pressed(&window->keys, key_digit_1))
        window->fps_lock = !window->fps_lock;
    if (!key_pressed(&window->keys, key_z)) {
        screenshot_key_armed = true;
    } else if (screenshot_key_armed) {
        screenshot_requested = true;
        screenshot_key_armed = false;
    }
    take_key_presses(&window->keys);
}

void platform_cleanup(VkInstance instance, vk_device *dev, vk_swapchain *swapchain, platform_window *window)
{
    if (swapchain != nullptr) {
        if (dev != nullptr && dev->device != VK_NULL_HANDLE) {
            vk_free_swapchain(instance, dev, swapchain);
        } else if (swapchain->surface != VK_NULL_HANDLE) {
            vkDestroySurfaceKHR(instance, swapchain->surface, nullptr);
            swapchain->surface = VK_NULL_HANDLE;
        }
    }
    if (dev != nullptr && dev->device != VK_NULL_HANDLE)
        vk_free_device(dev);
    platform_destroy_window(window);
    vk_destroy_instance(instance);
}

resize_outcome handle_resize(platform_window *window)
{
    vk_device *dev = launcher.dev;
    // A set-up that failed before left prepared false; the rebuild still
    // runs, so that a later resize can bring drawing back. Every release
    // below skips what does not exist.
    vkDeviceWaitIdle(dev->device);
    window->prepared = false;

    release_main_pipeline();
    release_graphics_buffers();
    release_main_layout();
    release_buffer_pipelines();
    release_offscreen_buffers();
    release_buffer_layouts();
    if (window->reload_shaders_on_resize)
        release_shaders();
    vk_render_cleanup_essentials(&essentials, dev);

    // A frame that ended at the acquisition leaves a chain semaphore
    // signalled that nothing will wait on; fresh ones start unsignalled.
    if (render_setup_done) {
        if (!recreate_chain_semaphores()) {
            window->quit = true;
            launcher.exit_status = 1;
            return RESIZE_DONE;
        }
        first_buffer_submission = true;
    }

    VkPresentModeKHR mode = vk_present_mode_from_request(window->present_mode);
    vk_error res = vk_create_swapchain(launcher.phy, dev, launcher.swapchain, window, 1, &mode);
    window->present_mode = mode;
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not create surface and swapchain\n");
        // Everything made on the device goes before the device itself.
        render_cleanup(sem_wait_render, sem_wait_post_process, buffer_fence);
        platform_cleanup(launcher.instance, dev, launcher.swapchain, window);
        launcher.instance = VK_NULL_HANDLE;
        return RESIZE_DEVICE_LOST;
    }
    if (!window->is_minimized)
        render_setup();
    // A set-up that failed is tried again on the next resize (or whatever
    // else asks for a rebuild), not on every pass: each try prints its
    // reports, and on Windows each report is a message box.
    window->resize_event = false;
    return RESIZE_DONE;
}

bool frames_cannot_come(const platform_window *window)
{
    if (frame_limit <= 0 || window->prepared || window->is_minimized)
        return false;
    printf("Nothing can be drawn, so the run ends before its %d frames (--frames).\n", frame_limit);
    return true;
}

void draw_frame(platform_window *window)
{
    // quit may already be set: a request that arrived while the frame
    // waited for the GPU.
    if (!render_frame()) {
        window->quit = true;
        launcher.exit_status = 1;
    }
    live_reload_after_frame(&watch_state);
    if (frame_limit > 0 && window->frame >= frame_limit)
        window->quit = true;
}

void end_on_lost_connection(platform_window *window)
{
    static bool reported;
    if (!reported)
        printf("The connection to the X server was lost.\n");
    reported = true;
    window->quit = true;
    launcher.exit_status = 1;
}

int run_headless_loop(platform_window *window)
{
    while (!window->quit) {
        reset_pressed_keys(&window->keys);
        draw_frame(window);
    }
    return launcher.exit_status;
}

#ifndef _WIN32
int run_main_loop(platform_window *window)
{
    while (!window->quit) {
        // While paused, and while nothing can be drawn until the window
        // changes, the loop sleeps in the wait for the next event. A change
        // notice ends the wait, and so does the end of the quiet time that
        // the reload waits for.
        bool wait = window->pause || (!window->prepared && !window->resize_event);
        int32_t wait_limit = debounce_wait_ms(&watch_state.debounce, get_time_ms());
        if (!platform_handle_events(window, wait, wait_limit)) {
            end_on_lost_connection(window);
            break;
        }
        live_reload_step(&watch_state, window, get_time_ms());
        apply_key_toggles(window);
        if (!window->is_minimized) {
            if (window->resize_event) {
                if (handle_resize(window) == RESIZE_DEVICE_LOST || frames_cannot_come(window))
                    return 1;
            } else {
                if (window->quit)
                    break;
                if (window->prepared)
                    draw_frame(window);
            }
        }
        if (window->is_minimized)
            sleep_ms(16);
    }
    return launcher.exit_status;
}
#endif
