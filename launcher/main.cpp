// Entry point: command line, start-up in order, the main loop, shut-down.
#include <cstdio>

#include "launcher/frame_timing.h"
#include "launcher/glsl_compiler.h"
#include "launcher/gpu_wait.h"
#include "launcher/launcher_context.h"
#include "launcher/launcher_main.h"
#include "launcher/live_reload.h"
#include "launcher/main_loop.h"
#include "launcher/options.h"
#include "launcher/output_pattern.h"
#include "launcher/platform.h"
#include "launcher/platform/headless.h"
#include "launcher/render_setup.h"
#include "launcher/run_stats.h"
#include "vk_utils/vk_instance.h"

launcher_context launcher;

namespace {

// Command-line mistakes go to standard error, which stays free of frames.
bool check_output_option(const launcher_options *options)
{
    const char *pattern = options->output_pattern;
    if (pattern == nullptr || frame_output_is_raw(pattern))
        return true;
    const char *problem = output_pattern_problem(pattern);
    if (problem != nullptr) {
        fprintf(stderr, "--output %.200s: the pattern %s\n", pattern, problem);
        return false;
    }
    return true;
}

// The requested size must fit the device's images.
bool size_fits_device(const vk_physical_device *phy, const platform_window *window)
{
    uint32_t limit = phy->properties.limits.maxImageDimension2D;
    if (static_cast<uint32_t>(window->width) <= limit && static_cast<uint32_t>(window->height) <= limit)
        return true;
    fprintf(stderr, "--size %dx%d is larger than this device allows: 1 to %u in each direction\n", window->width,
            window->height, limit);
    return false;
}

vk_error create_device_and_commands(vk_physical_device *phy, vk_device *dev, const char *const *extensions,
                                    uint32_t extension_count)
{
    VkDeviceQueueCreateInfo queue_infos[vk_max_queue_families];
    uint32_t queue_info_count = phy->queue_family_count;
    vk_error res = vk_create_device(phy, dev, VK_QUEUE_GRAPHICS_BIT, queue_infos, &queue_info_count, extensions,
                                    extension_count);
    if (vk_error_is_success(&res)) {
        uint32_t buffers_per_pool = queue_infos[0].queueCount < command_buffers_needed ? command_buffers_needed : 0;
        res = vk_create_commands(phy, dev, queue_infos, queue_info_count, buffers_per_pool);
    }
    return res;
}

// A run without a window system: instance, GPU and device without surface
// or swapchain extensions, the off-screen target, set-up and the frames.
int run_headless(platform_window *window, const launcher_options *options)
{
    // A scripted run: no box may wait for someone to answer it.
    vk_error_show_message_boxes(false);
    vk_physical_device phy = {};
    vk_device dev = {};
    vk_swapchain swapchain = {};
    headless_target target = {};
    uint32_t gpu_index = options->gpu_index;
    VkInstance instance = VK_NULL_HANDLE;

    vk_error res = vk_create_instance(&instance, nullptr, 0);
    if (!vk_error_is_success(&res)) {
        vk_error_printf(stdout, &res, "Could not initialize Vulkan\n");
        return 1;
    }
    res = vk_enumerate_devices(instance, VK_NULL_HANDLE, &phy, &gpu_index, options->gpu_index_given);
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not enumerate devices\n");
        vk_destroy_instance(instance);
        return 1;
    }
    if (!size_fits_device(&phy, window)) {
        vk_destroy_instance(instance);
        return 1;
    }
    res = create_device_and_commands(&phy, &dev, nullptr, 0);
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not setup logical device, command pools and queues\n");
        platform_cleanup(instance, &dev, nullptr, window);
        return 1;
    }
    VkExtent2D extent = {static_cast<uint32_t>(window->width), static_cast<uint32_t>(window->height)};
    res = headless_create_target(&phy, &dev, &target, extent);
    if (!vk_error_is_success(&res)) {
        headless_free_target(&dev, &target);
        platform_cleanup(instance, &dev, nullptr, window);
        return 1;
    }

    launcher.instance = instance;
    launcher.phy = &phy;
    launcher.dev = &dev;
    launcher.swapchain = &swapchain;
    launcher.window = window;
    launcher.headless = &target;

    render_setup();
    // Nothing can make a failed set-up succeed later without a window.
    int status = window->prepared ? run_headless_loop(window) : 1;

    finish_frame_in_flight(window);
    if (launcher.stats != nullptr)
        stats_finish(launcher.stats, &dev, stdout);
    render_cleanup(sem_wait_render, sem_wait_post_process, buffer_fence);
    headless_free_target(&dev, &target);
    launcher.headless = nullptr;
    platform_cleanup(instance, &dev, nullptr, window);
    return status;
}

}  // namespace

int launcher_main(int argc, const char *const *argv)
{
    platform_keep_heap_flat();
    platform_ignore_broken_pipes();
    static platform_window window;
    platform_window_init(&window);
    window.present_mode = 2;

    launcher_options options = parse_options(argc, argv);
    if (options.help) {
#ifdef _WIN32
        show_usage_console(argc > 0 ? argv[0] : "");
#else
        print_usage(argc > 0 ? argv[0] : "");
        print_more_usage_to(stdout);
#endif
        return 0;
    }
    if (options.version) {
        print_version(stdout);
        return 0;
    }
    // To keep the specified command line working, an unknown option is
    // named and the run goes on.
    report_unknown_options(&options, stderr);
    if (options.problem[0] != '\0') {
        fputs(options.problem, stderr);
        return 1;
    }
    if (!check_output_option(&options))
        return 1;
    if (frame_output_is_raw(options.output_pattern)) {
        launcher.output.raw = platform_take_stdout_for_frames();
        if (launcher.output.raw == nullptr) {
            fprintf(stderr, "--output -: standard output cannot take the frames\n");
            return 1;
        }
    }
    launcher.output.pattern = options.output_pattern;
    launcher.output.every = options.output_every;
    launcher.fixed_fps = options.fixed_fps;
    static run_stats stats;
    if (options.stats)
        launcher.stats = &stats;
    if (options.fixed_fps > 0)
        start_fixed_time(&window, options.fixed_fps);
    window.width = options.width;
    window.height = options.height;
    window.present_mode = options.present_mode;
    window.print_debug = options.print_debug;
    window.reload_shaders_on_resize = options.reload_shaders_on_resize;
    frame_limit = options.frame_limit;
    uint32_t gpu_index = options.gpu_index;

#ifdef _WIN32
    if (window.print_debug)
        open_debug_console_once();
#endif
    if (options.headless) {
        int status = run_headless(&window, &options);
        release_glsl_compiler();
        frame_output_release(&launcher.output);
        fflush(stdout);
        return status;
    }

    vk_physical_device phy = {};
    vk_device dev = {};
    vk_swapchain swapchain = {};
    VkInstance instance = VK_NULL_HANDLE;

    const char *extensions[] = {"VK_KHR_surface", platform_surface_extension()};
    vk_error res = vk_create_instance(&instance, extensions, 2);
    if (!vk_error_is_success(&res)) {
        vk_error_printf(stdout, &res, "Could not initialize Vulkan\n");
        return 1;
    }

#ifndef _WIN32
    printf("Init XCB\n");
#endif
    create_window(&window);

    res = vk_create_surface(instance, &swapchain.surface, &window);
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not create surface.\n");
        platform_cleanup(instance, nullptr, nullptr, &window);
        return 1;
    }

    res = vk_enumerate_devices(instance, swapchain.surface, &phy, &gpu_index, options.gpu_index_given);
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not enumerate devices\n");
        platform_cleanup(instance, nullptr, &swapchain, &window);
        return 1;
    }
    if (!size_fits_device(&phy, &window)) {
        platform_cleanup(instance, nullptr, &swapchain, &window);
        return 1;
    }

    const char *device_extensions[] = {"VK_KHR_swapchain"};
    res = create_device_and_commands(&phy, &dev, device_extensions, 1);
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not setup logical device, command pools and queues\n");
        platform_cleanup(instance, &dev, &swapchain, &window);
        return 1;
    }

    swapchain.swapchain = VK_NULL_HANDLE;
    VkPresentModeKHR present_mode = vk_present_mode_from_request(window.present_mode);
    res = vk_create_swapchain(&phy, &dev, &swapchain, &window, 1, &present_mode);
    window.present_mode = present_mode;
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not create surface and swapchain\n");
        platform_cleanup(instance, &dev, &swapchain, &window);
        return 1;
    }

    launcher.instance = instance;
    launcher.phy = &phy;
    launcher.dev = &dev;
    launcher.swapchain = &swapchain;
    launcher.window = &window;

    if (options.watch)
        live_reload_start(&watch_state);
    if (!window.is_minimized)
        render_setup();
    int status = 1;
    if (!frames_cannot_come(&window)) {
#ifdef _WIN32
        status = run_message_loop(&window);
#else
        status = run_main_loop(&window);
#endif
    }
    if (launcher.instance == VK_NULL_HANDLE)
        return status;  // the loop has already released everything
    if (status == 0)
        status = launcher.exit_status;

    finish_frame_in_flight(&window);
    if (launcher.stats != nullptr)
        stats_finish(launcher.stats, &dev, stdout);
    render_cleanup(sem_wait_render, sem_wait_post_process, buffer_fence);
    platform_cleanup(instance, &dev, &swapchain, &window);
    live_reload_stop(&watch_state);
    release_glsl_compiler();
    frame_output_release(&launcher.output);
    fflush(stdout);
    return status;
}

#ifndef _WIN32
int main(int argc, char **argv)
{
    // Line by line, so that a reader of a pipe sees progress as it happens.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return launcher_main(argc, argv);
}
#endif
