#include "launcher/options.h"

#include <cstdlib>
#include <cstring>

launcher_options parse_options(int argc, const char *const *argv)
{
    launcher_options options = {};
    options.present_mode = 2;  // VK_PRESENT_MODE_FIFO_KHR

    if (argc >= 2 && argv[1] != nullptr && strcmp(argv[1], "--help") == 0) {
        options.help = true;
        return options;
    }

    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg == nullptr)
            continue;
        bool has_value = i + 1 < argc && argv[i + 1] != nullptr;
        if (strcmp(arg, "--present_mode") == 0 && has_value) {
            options.present_mode = atoi(argv[++i]);
        } else if (strcmp(arg, "--gpu") == 0 && has_value) {
            options.gpu_index = static_cast<uint32_t>(atoi(argv[++i]));
            options.gpu_index_given = true;
        } else if (strcmp(arg, "--frames") == 0 && has_value) {
            int frames = atoi(argv[++i]);
            if (frames > 0)
                options.frame_limit = frames;
        } else if (strcmp(arg, "--debug") == 0) {
            options.print_debug = true;
        } else if (strcmp(arg, "--reload_shaders") == 0) {
            options.reload_shaders_on_resize = true;
        }
    }
    return options;
}

void print_usage_to(FILE *stream, const char *program_name)
{
    fprintf(stream,
            "Usage: %s \n\t[--present_mode <present mode enum>]\n\t <present_mode_enum>\tVK_PRESENT_MODE_IMMEDIATE_KHR = "
            "%d\n\t\t\t\tVK_PRESENT_MODE_MAILBOX_KHR = %d\n\t\t\t\tVK_PRESENT_MODE_FIFO_KHR = "
            "%d\n\t\t\t\tVK_PRESENT_MODE_FIFO_RELAXED_KHR = %d\n\t[--debug]\n\t[--reload_shaders] will reload shaders "
            "form file on resize\n\t[--gpu <index(0/1/2/etc)>] use selected GPU to render\nControl: Keyboard 1-debug, "
            "2-vsynk 60fps, Space-pause\n",
            program_name ? program_name : "", 0, 1, 2, 3);
}

void print_usage(const char *program_name)
{
    print_usage_to(stdout, program_name);
}
