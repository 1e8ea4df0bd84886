#include "launcher/scripted_mouse.h"

#include <cmath>

namespace {

constexpr int32_t max_coordinate = 100000;

// Digits only, up to `stop` or the end; the position after them, or null.
const char *read_coordinate(const char *p, char stop, int32_t *value)
{
    int64_t v = 0;
    const char *begin = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > max_coordinate)
            return nullptr;
    }
    if (p == begin || (*p != stop && *p != '\0'))
        return nullptr;
    *value = static_cast<int32_t>(v);
    return p;
}

}  // namespace

bool parse_mouse_path(const char *text, scripted_mouse *mouse)
{
    *mouse = {};
    if (text == nullptr)
        return false;
    scripted_mouse read = {};
    const char *p = text;
    for (;;) {
        if (read.count == max_mouse_points)
            return false;
        const char *comma = read_coordinate(p, ',', &read.x[read.count]);
        if (comma == nullptr || *comma != ',')
            return false;
        const char *end = read_coordinate(comma + 1, ':', &read.y[read.count]);
        if (end == nullptr)
            return false;
        ++read.count;
        if (*end == '\0')
            break;
        p = end + 1;  // past the ':'
    }
    *mouse = read;
    return true;
}

void scripted_mouse_at(const scripted_mouse *mouse, int32_t frame, int32_t frames, int32_t *x, int32_t *y)
{
    *x = mouse->x[0];
    *y = mouse->y[0];
    if (mouse->count < 2 || frames < 2 || frame <= 0)
        return;
    int32_t last = frames - 1;
    double along = static_cast<double>(frame < last ? frame : last) * (mouse->count - 1) / last;
    uint32_t segment = static_cast<uint32_t>(along);
    if (segment >= mouse->count - 1) {
        *x = mouse->x[mouse->count - 1];
        *y = mouse->y[mouse->count - 1];
        return;
    }
    double f = along - segment;
    *x = static_cast<int32_t>(std::lround(mouse->x[segment] + (mouse->x[segment + 1] - mouse->x[segment]) * f));
    *y = static_cast<int32_t>(std::lround(mouse->y[segment] + (mouse->y[segment + 1] - mouse->y[segment]) * f));
}

void apply_scripted_mouse(const scripted_mouse *mouse, int32_t frames, platform_window *window)
{
    if (mouse->count == 0)
        return;
    scripted_mouse_at(mouse, window->frame, frames, &window->mouse_x, &window->mouse_y);
    window->click_x = mouse->x[0];
    window->click_y = mouse->y[0];
    window->left_button = true;
}
