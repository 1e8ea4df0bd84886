// Entry point: command line, start-up in order, the loop, and the one
// shut-down that every ending runs.
#include <cstdio>

#include "launcher/glsl_compiler.h"
#include "launcher/launcher_main.h"
#include "launcher/live_reload.h"
#include "launcher/loop_step.h"
#include "launcher/options.h"
#include "launcher/output_pattern.h"
#include "launcher/path_argument.h"
#include "launcher/platform.h"
#include "launcher/platform/headless.h"
#include "launcher/render_setup.h"
#include "launcher/renderer.h"
#include "launcher/run_stats.h"
#include "launcher/shadertoy_import.h"
#include "launcher/starter_folder.h"
#include "launcher/swapchain_target.h"
#include "vk_utils/vk_instance.h"

namespace {

constexpr const char *start_error_caption = "Vulkan Lumenvat launcher: cannot start";
constexpr const char *frame_error_caption = "Vulkan Lumenvat launcher: cannot write the frames";

// Command-line mistakes go to standard error, which stays free of frames,
// and, on Windows without a console, into a box.
void report_start_problem(const char *text)
{
    fputs(text, stderr);
    platform_show_error(start_error_caption, text);
}

bool check_output_option(const launcher_options *options)
{
    const char *pattern = options->output_pattern;
    if (pattern == nullptr || frame_output_is_raw(pattern))
        return true;
    const char *problem = output_names_problem(pattern, options->frame_limit, options->output_every);
    if (problem != nullptr) {
        char text[320];
        snprintf(text, sizeof text, "--output %.200s: the pattern %s\n", pattern, problem);
        report_start_problem(text);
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
    char text[160];
    snprintf(text, sizeof text, "--size %dx%d is larger than this device allows: 1 to %u in each direction\n",
             window->width, window->height, limit);
    report_start_problem(text);
    return false;
}

bool create_device_and_commands(vk_physical_device *phy, vk_device *dev, const char *const *extensions,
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
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not setup logical device, command pools and queues\n");
        return false;
    }
    return true;
}

bool create_instance(renderer *r, const char *const *extensions, uint32_t extension_count)
{
    vk_error res = vk_create_instance(&r->instance, extensions, extension_count);
    if (!vk_error_is_success(&res)) {
        vk_error_printf(stdout, &res, "Could not initialize Vulkan\n");
        return false;
    }
    return true;
}

bool enumerate_devices(renderer *r, VkSurfaceKHR surface, const launcher_options *options)
{
    uint32_t gpu_index = options->gpu_index;
    vk_error res = vk_enumerate_devices(r->instance, surface, r->phy, &gpu_index, options->gpu_index_given);
    if (vk_error_is_error(&res)) {
        vk_error_printf(stdout, &res, "Could not enumerate devices\n");
        return false;
    }
    vk_error_report(stdout, &res);
    const VkPhysicalDeviceProperties *props = &r->phy->properties;
    printf("Using GPU device %lu\n", static_cast<unsigned long>(gpu_index));
    printf("Vulkan GPU - %s: %s (id: 0x%04X) from vendor 0x%04X [driver version: 0x%04X, API version: 0x%04X]\n",
           vk_device_type_name(props->deviceType), props->deviceName, props->deviceID, props->vendorID,
           props->driverVersion, props->apiVersion);
    return size_fits_device(r->phy, r->window);
}

// A run without a window system: instance, GPU and device without surface
// or swapchain extensions, the off-screen target, set-up and the frames.
// False when the start-up failed (reported).
bool start_headless(renderer *r, headless_target *target, const launcher_options *options)
{
    if (!create_instance(r, nullptr, 0) || !enumerate_devices(r, VK_NULL_HANDLE, options) ||
        !create_device_and_commands(r->phy, r->dev, nullptr, 0))
        return false;
    r->target = {&headless_target_ops, target};
    VkExtent2D extent = {static_cast<uint32_t>(r->window->width), static_cast<uint32_t>(r->window->height)};
    return headless_create_target(r->phy, r->dev, target, extent);
}

// A run in a window: instance with the surface extensions, window, surface,
// GPU, device and swapchain.
bool start_windowed(renderer *r, swapchain_target *target, const launcher_options *options)
{
    const char *extensions[] = {"VK_KHR_surface", platform_surface_extension()};
    if (!create_instance(r, extensions, 2))
        return false;
#ifndef _WIN32
    printf("Init XCB\n");
#endif
    create_window(r->window);
    *target = {};
    target->instance = r->instance;
    target->phy = r->phy;
    target->window = r->window;
    r->target = {&swapchain_target_ops, target};
    if (!swapchain_target_create_surface(target) || !enumerate_devices(r, target->swapchain.surface, options))
        return false;
    const char *device_extensions[] = {"VK_KHR_swapchain"};
    return create_device_and_commands(r->phy, r->dev, device_extensions, 1) &&
           swapchain_target_create(target, r->dev);
}

// The frames of a started run, until it ends; its exit status.
int run_frames(renderer *r, bool headless)
{
    if (headless) {
        r->state = render_setup(r);
        // Nothing can make a failed set-up succeed later without a window.
        return r->state == RENDERER_SET_UP ? run_headless_loop(r) : 1;
    }
    if (!r->window->is_minimized)
        r->state = render_setup(r);
    // A quit asked during set-up (Escape or the close button while a source
    // compiled): the window may be gone already, and no frame is wanted.
    if (r->window->quit)
        return r->exit_status;
    if (frames_cannot_come(r))
        return 1;
    platform_loop loop = renderer_loop(r);
    int status = platform_run_loop(r->window, &loop);
    return status != 0 ? status : r->exit_status;
}

int run(renderer *r, const launcher_options *options)
{
    vk_physical_device phy = {};
    vk_device dev = {};
    headless_target offscreen = {};
    swapchain_target window_target = {};
    r->phy = &phy;
    r->dev = &dev;

    bool started = options->headless ? start_headless(r, &offscreen, options)
                                     : start_windowed(r, &window_target, options);
    int status = 1;
    if (started) {
        if (options->watch)
            live_reload_start(&r->watch, &r->shader_files);
        status = run_frames(r, options->headless);
    } else {
        r->stats = nullptr;  // a start-up that failed has no summary
    }
    renderer_shut_down(r);
    live_reload_stop(&r->watch);
    // The frames still with the encoders.
    if (!frame_output_finish(&r->output))
        status = 1;
    // The line went to standard output; without a console only a box shows
    // why the run ended (after the shut-down, so nothing waits on the box).
    if (r->output.failed && r->output.failure.line[0] != '\0')
        platform_show_error(frame_error_caption, r->output.failure.line);
    return status;
}

}  // namespace

int launcher_main(int argc, const char *const *argv)
{
    platform_keep_heap_flat();
    platform_ignore_broken_pipes();
    platform_window window = {};
    platform_window_init(&window);
    window.present_mode = 2;

    launcher_options options = parse_options(argc, argv);
    // A scripted run: no box may wait for someone to answer it.
    if (options.headless)
        vk_error_show_message_boxes(false);
    if (options.help) {
        platform_show_usage(argc > 0 ? argv[0] : "");
        return 0;
    }
    if (options.version) {
        print_version(stdout);
        return 0;
    }
    if (options.path != nullptr && path_argument_exists(options.path))
        take_path_argument(&options);
    else
        options.path = nullptr;
    // Before anything is printed, as the console shows standard error too;
    // with "--output -" only once the frames have the caller's standard output.
    if (options.print_debug && !frame_output_is_raw(options.output_pattern))
        platform_open_debug_console();
    // An unknown option is named and the run goes on, so that scripts and
    // launch lines written for other versions of the program still start it.
    report_unknown_options(&options, stderr);
    if (options.problem[0] != '\0') {
        report_start_problem(options.problem);
        return 1;
    }
    if (options.new_folder_given)
        return write_starter_folder(options.new_folder, argc > 0 && argv[0] ? argv[0] : "launcher", stdout, stderr);
    if (!check_output_option(&options))
        return 1;
    if (options.import_export != nullptr)
        return import_shadertoy(options.import_export, options.import_dir, stdout, stderr);

    renderer r = {};
    if (options.path != nullptr && !enter_path_argument(options.path, &r.shader_files, stderr))
        return 1;
    r.window = &window;
    r.screenshot_key_armed = true;
    if (frame_output_is_raw(options.output_pattern)) {
        r.output.raw = platform_take_stdout_for_frames();
        if (r.output.raw == nullptr) {
            report_start_problem("--output -: standard output cannot take the frames\n");
            return 1;
        }
    }
    r.output.pattern = options.output_pattern;
    r.output.every = options.output_every;
    frame_output_start_encoders(&r.output);
    r.fixed_fps = options.fixed_fps;
    run_stats stats = {};
    if (options.stats)
        r.stats = &stats;
    start_time_at(&r.clock, &window, options.start_time, options.time_scale);
    if (options.fixed_fps > 0)
        start_fixed_time(&r.clock, &window, options.fixed_fps);
    r.mouse = options.mouse;
    window.width = options.width;
    window.height = options.height;
    window.present_mode = options.present_mode;
    window.print_debug = options.print_debug;
    window.reload_shaders_on_resize = options.reload_shaders_on_resize;
    r.frame_limit = options.frame_limit;
    if (window.print_debug)
        platform_open_debug_console();

    int status = run(&r, &options);
    release_glsl_compiler();
    frame_output_release(&r.output);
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
