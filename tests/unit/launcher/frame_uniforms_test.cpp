// The 68-byte push-constant block: every field at its byte offset, the click
// rule, the state flags and the date fields.
#include <cstring>

#include <gtest/gtest.h>

#include "launcher/frame_uniforms.h"

namespace {

float float_at(const frame_uniforms &u, size_t offset)
{
    float value;
    memcpy(&value, reinterpret_cast<const uint8_t *>(&u) + offset, sizeof value);
    return value;
}

uint32_t uint_at(const frame_uniforms &u, size_t offset)
{
    uint32_t value;
    memcpy(&value, reinterpret_cast<const uint8_t *>(&u) + offset, sizeof value);
    return value;
}

int32_t int_at(const frame_uniforms &u, size_t offset)
{
    int32_t value;
    memcpy(&value, reinterpret_cast<const uint8_t *>(&u) + offset, sizeof value);
    return value;
}

local_date make_date(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    local_date d = {};
    d.year = year;
    d.month = month;
    d.day = day;
    d.hour = hour;
    d.minute = minute;
    d.second = second;
    d.millisecond = millisecond;
    return d;
}

platform_window test_window()
{
    platform_window w;
    platform_window_init(&w);
    return w;
}

frame_uniforms fill(const platform_window &window, const local_date &date, bool surface_not_unorm,
                    bool *prev_left_button)
{
    frame_uniforms u;
    memset(&u, 0xAB, sizeof u);  // every byte must be written
    fill_frame_uniforms(&u, &window, &date, surface_not_unorm, prev_left_button);
    return u;
}

enum field_kind { F32, U32, I32 };

struct field_case {
    size_t offset;
    field_kind kind;
    double value;
    const char *name;
};

TEST(FrameUniforms, EveryFieldAtItsOffset)
{
    ASSERT_EQ(sizeof(frame_uniforms), 68u);

    platform_window window = test_window();
    window.mouse_x = 11;
    window.mouse_y = 22;
    window.click_x = 33;
    window.click_y = 44;
    window.left_button = true;
    window.right_button = true;
    window.width = 1920;
    window.height = 1080;
    window.shader_toggle = true;
    window.pause = true;
    window.time = 12.5f;
    window.time_delta = 0.25f;
    window.frame = 77;
    const local_date date = make_date(2024, 7, 15, 1, 2, 3, 500);
    bool prev = false;
    const frame_uniforms on = fill(window, date, true, &prev);

    const field_case on_fields[] = {
        {0, F32, 11, "mouse x"},
        {4, F32, 22, "mouse y"},
        {8, F32, 33, "click x"},
        {12, F32, 44, "click y"},
        {16, F32, 2024, "year"},
        {20, F32, 7, "month"},
        {24, F32, 15, "day"},
        {28, F32, 3600 + 120 + 3.5, "seconds of the day"},
        {32, U32, 1, "left button"},
        {36, U32, 1, "right button"},
        {40, F32, 1920, "width"},
        {44, F32, 1080, "height"},
        {48, U32, 1, "shader toggle"},
        {52, U32, 11, "state flags"},
        {56, F32, 12.5, "time"},
        {60, F32, 0.25, "time delta"},
        {64, I32, 77, "frame"},
    };

    window = test_window();
    window.mouse_x = -3;
    window.mouse_y = 719;
    window.click_x = -100;
    window.click_y = -50;
    window.frame = 0;
    prev = false;
    const frame_uniforms off = fill(window, make_date(1999, 12, 31, 0, 0, 0, 0), false, &prev);
    const field_case off_fields[] = {
        {0, F32, -3, "mouse x"},
        {4, F32, 719, "mouse y"},
        {8, F32, -100, "click x"},
        {12, F32, -50, "click y"},
        {16, F32, 1999, "year"},
        {20, F32, 12, "month"},
        {24, F32, 31, "day"},
        {28, F32, 0, "seconds of the day"},
        {32, U32, 0, "left button"},
        {36, U32, 0, "right button"},
        {40, F32, 1280, "width"},
        {44, F32, 720, "height"},
        {48, U32, 0, "shader toggle"},
        {52, U32, 0, "state flags"},
        {56, F32, 0, "time"},
        {60, F32, 0, "time delta"},
        {64, I32, 0, "frame"},
    };

    const struct {
        const frame_uniforms *block;
        const field_case *fields;
        size_t count;
    } blocks[] = {{&on, on_fields, std::size(on_fields)}, {&off, off_fields, std::size(off_fields)}};
    for (const auto &b : blocks) {
        for (size_t i = 0; i < b.count; ++i) {
            const field_case &f = b.fields[i];
            SCOPED_TRACE(testing::Message() << f.name << " at " << f.offset);
            switch (f.kind) {
            case F32: EXPECT_EQ(float_at(*b.block, f.offset), static_cast<float>(f.value)); break;
            case U32: EXPECT_EQ(uint_at(*b.block, f.offset), static_cast<uint32_t>(f.value)); break;
            case I32: EXPECT_EQ(int_at(*b.block, f.offset), static_cast<int32_t>(f.value)); break;
            }
        }
    }
}

TEST(FrameUniforms, ClickIsPositiveOnlyInTheFirstFrameAfterThePress)
{
    platform_window window = test_window();  // 1280 x 720
    const local_date date = make_date(2024, 1, 1, 0, 0, 0, 0);
    bool prev = false;

    struct step {
        const char *name;
        bool left_button;
        int32_t click_x, click_y;
        float z, w;
    };
    const step steps[] = {
        {"before any press", false, 0, 0, 0.0f, 0.0f},
        {"first frame after the press at (100, 50)", true, 100, 50, 100.0f, 50.0f},
        {"held", true, 100, 50, 100.0f, -50.0f},
        {"still held", true, 100, 50, 100.0f, -50.0f},
        {"first frame after the release", false, -100, -50, -100.0f, -50.0f},
        {"released", false, -100, -50, -100.0f, -50.0f},
        {"next press at (200, 300)", true, 200, 300, 200.0f, 300.0f},
        {"held again", true, 200, 300, 200.0f, -300.0f},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.name);
        window.left_button = s.left_button;
        window.click_x = s.click_x;
        window.click_y = s.click_y;
        frame_uniforms u = fill(window, date, false, &prev);
        EXPECT_EQ(u.mouse[2], s.z);
        EXPECT_EQ(u.mouse[3], s.w);
        EXPECT_EQ(u.mouse_left_down, s.left_button ? 1u : 0u);
        EXPECT_EQ(prev, s.left_button);
    }
}

TEST(FrameUniforms, StateFlagsArePausePlusTenForANonUnormSurface)
{
    const struct {
        bool pause;
        bool surface_not_unorm;  // e.g. a B8G8R8A8_SRGB swapchain
        uint32_t flags;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 10}, {true, true, 11}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pause " << c.pause << ", not unorm " << c.surface_not_unorm);
        platform_window window = test_window();
        window.pause = c.pause;
        bool prev = false;
        EXPECT_EQ(fill(window, local_date{}, c.surface_not_unorm, &prev).state_flags, c.flags);
    }
}

TEST(FrameUniforms, DateFields)
{
    const struct {
        const char *name;
        local_date date;
        float year, month, day, seconds;
    } cases[] = {
        {"14:03:07.250", make_date(2025, 6, 9, 14, 3, 7, 250), 2025.0f, 6.0f, 9.0f, 14 * 3600 + 3 * 60 + 7.25f},
        {"1 January, midnight", make_date(2025, 1, 1, 0, 0, 0, 0), 2025.0f, 1.0f, 1.0f, 0.0f},
        {"last millisecond of the day", make_date(2024, 12, 31, 23, 59, 59, 999), 2024.0f, 12.0f, 31.0f,
         static_cast<float>(23 * 3600 + 59 * 60 + 59 + 0.999)},
        {"noon", make_date(2000, 2, 29, 12, 0, 0, 1), 2000.0f, 2.0f, 29.0f, static_cast<float>(43200.001)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform_window window = test_window();
        bool prev = false;
        frame_uniforms u = fill(window, c.date, false, &prev);
        EXPECT_EQ(u.date[0], c.year);
        EXPECT_EQ(u.date[1], c.month);
        EXPECT_EQ(u.date[2], c.day);
        EXPECT_EQ(u.date[3], c.seconds);
    }
}

}  // namespace
