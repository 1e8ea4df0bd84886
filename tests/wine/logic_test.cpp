// The Win32 layer's decisions, run natively: argument copies, key and mouse
// messages with the click latch, WM_SIZE, the frame work of WM_PAINT and the
// clock's fallback.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/key_state.h"
#include "launcher/options.h"
#include "launcher/platform/win32_logic.h"

namespace {

// What a drawn frame does to the key state: it takes the texels for its
// upload, then clears the pressed bytes it showed.
void drawn_frame(keyboard_state *keys)
{
    keyboard_frame_starts(keys);
    reset_pressed_keys(keys);
}


// --- Argument copies -------------------------------------------------------

// Like wcstombs_s on a code page that holds ASCII only: refuses any other
// character. Records the buffer sizes it was given.
std::vector<size_t> sizes_given;
bool ascii_code_page(char *out, size_t size, const wchar_t *in)
{
    sizes_given.push_back(size);
    size_t length = wcslen(in);
    if (length + 1 > size)
        return false;
    for (size_t i = 0; i <= length; ++i) {
        if (in[i] >= 0x80)
            return false;
        out[i] = static_cast<char>(in[i]);
    }
    return true;
}

// A code page holding Latin-1: é becomes the byte 0xE9.
bool latin1_code_page(char *out, size_t size, const wchar_t *in)
{
    size_t length = wcslen(in);
    if (length + 1 > size)
        return false;
    for (size_t i = 0; i <= length; ++i) {
        if (in[i] > 0xFF)
            return false;
        out[i] = static_cast<char>(in[i]);
    }
    return true;
}

// The UTF-8 code page of the program's manifest, for characters of the
// Basic Multilingual Plane (up to three bytes each).
bool utf8_code_page(char *out, size_t size, const wchar_t *in)
{
    size_t n = 0;
    for (const wchar_t *c = in; *c != 0; ++c) {
        unsigned long u = static_cast<unsigned long>(*c);
        unsigned char bytes[3];
        size_t count = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (count == 1) {
            bytes[0] = static_cast<unsigned char>(u);
        } else if (count == 2) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
        if (n + count + 1 > size)
            return false;
        memcpy(out + n, bytes, count);
        n += count;
    }
    out[n] = '\0';
    return true;
}

bool refusing_code_page(char *out, size_t, const wchar_t *)
{
    out[0] = '\0';
    return false;
}

// malloc that fails on chosen calls (counted from 0).
std::vector<int> failing_calls;
int allocation_call;
void *flaky_malloc(size_t size)
{
    int call = allocation_call++;
    for (int failing : failing_calls)
        if (failing == call)
            return nullptr;
    return malloc(size);
}

struct copy_case {
    const char *name;
    std::vector<std::wstring> wide;
    narrow_converter convert;
    std::vector<std::string> narrow;
};

class ArgumentCopies : public ::testing::TestWithParam<copy_case> {};

TEST_P(ArgumentCopies, GivesNarrowCopiesOfEveryArgument)
{
    const copy_case &c = GetParam();
    std::vector<const wchar_t *> pointers;
    for (const std::wstring &w : c.wide)
        pointers.push_back(w.c_str());
    sizes_given.clear();

    argument_copies copies = copy_arguments(static_cast<int>(pointers.size()), pointers.data(), c.convert, malloc);

    ASSERT_EQ(copies.count, static_cast<int>(c.narrow.size()));
    for (size_t i = 0; i < c.narrow.size(); ++i) {
        ASSERT_NE(copies.values[i], nullptr);
        EXPECT_EQ(std::string(copies.values[i]), c.narrow[i]) << "argument " << i;
    }
    if (c.convert == ascii_code_page) {
        // Each buffer holds the wide length in UTF-8's worst case plus one
        // byte, and so does the limit.
        ASSERT_EQ(sizes_given.size(), c.wide.size());
        for (size_t i = 0; i < c.wide.size(); ++i)
            EXPECT_EQ(sizes_given[i], c.wide[i].size() * 3 + 1);
    }
    free_argument_copies(&copies);
    EXPECT_EQ(copies.count, 0);
    EXPECT_EQ(copies.values, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentCopies,
    ::testing::Values(
        copy_case{"AsciiUnchanged",
                  {L"C:\\launcher_win32.exe", L"--present_mode", L"0", L"--gpu", L"12", L"--debug"},
                  ascii_code_page,
                  {"C:\\launcher_win32.exe", "--present_mode", "0", "--gpu", "12", "--debug"}},
        copy_case{"EmptyArgument", {L"prog", L""}, ascii_code_page, {"prog", ""}},
        copy_case{"UnconvertibleBecomesQuestionMarks",
                  {L"prog", L"caf\u00e9", L"--gpu", L"\u4e2d\u6587x1"},
                  ascii_code_page,
                  {"prog", "caf?", "--gpu", "??x1"}},
        copy_case{"CodePageCharactersKept", {L"prog", L"caf\u00e9"}, latin1_code_page, {"prog", "caf\xe9"}},
        copy_case{"Utf8CodePageHasRoomForThreeBytesACharacter",
                  {L"prog", L"--output", L"\u51fa\u529b/%d.png", L"\u00e9\u00e9"},
                  utf8_code_page,
                  {"prog", "--output", "\xe5\x87\xba\xe5\x8a\x9b/%d.png", "\xc3\xa9\xc3\xa9"}},
        copy_case{"RefusingConverterFallsBackToAscii",
                  {L"prog", L"--reload_shaders", L"\u00fc"},
                  refusing_code_page,
                  {"prog", "--reload_shaders", "?"}}),
    [](const ::testing::TestParamInfo<copy_case> &info) { return std::string(info.param.name); });

TEST(ArgumentCopiesEdge, NoArgumentsGiveAnEmptyList)
{
    const wchar_t *one[] = {L"prog"};
    for (int count : {0, -1}) {
        argument_copies copies = copy_arguments(count, one, ascii_code_page, malloc);
        EXPECT_EQ(copies.count, 0);
        EXPECT_EQ(copies.values, nullptr);
        free_argument_copies(&copies);
    }
    // A failed split: no vector at all.
    argument_copies copies = copy_arguments(3, nullptr, ascii_code_page, malloc);
    EXPECT_EQ(copies.count, 0);
    EXPECT_EQ(copies.values, nullptr);
}

TEST(ArgumentCopiesEdge, FailedArrayAllocationGivesCountZero)
{
    const wchar_t *wide[] = {L"prog", L"--debug"};
    failing_calls = {0};
    allocation_call = 0;
    argument_copies copies = copy_arguments(2, wide, ascii_code_page, flaky_malloc);
    EXPECT_EQ(copies.count, 0);
    EXPECT_EQ(copies.values, nullptr);
    free_argument_copies(&copies);
}

TEST(ArgumentCopiesEdge, FailedCopyLeavesANullEntryThatTheOptionScanSkips)
{
    // Call 0 is the array, call k the copy of argument k - 1.
    struct failing_case {
        int failing_call;
        bool debug;
        int32_t present_mode;
    } cases[] = {
        {3, true, 2},   // the value of --present_mode: the option has no value and is ignored
        {4, false, 0},  // "--debug" itself
        {1, true, 0},   // the program name
    };
    const wchar_t *wide[] = {L"prog", L"--present_mode", L"0", L"--debug"};
    for (const failing_case &c : cases) {
        failing_calls = {c.failing_call};
        allocation_call = 0;
        argument_copies copies = copy_arguments(4, wide, ascii_code_page, flaky_malloc);
        ASSERT_EQ(copies.count, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(copies.values[i] == nullptr, i == c.failing_call - 1) << "call " << c.failing_call;
        launcher_options options = parse_options(copies.count, copies.values);
        EXPECT_EQ(options.print_debug, c.debug) << "call " << c.failing_call;
        EXPECT_EQ(options.present_mode, c.present_mode) << "call " << c.failing_call;
        free_argument_copies(&copies);
    }
    failing_calls.clear();
}

// --- Key messages ------------------------------------------------------------------

uint8_t state_of(const keyboard_state *keys, uint8_t code, int row)
{
    return keys->states[code * key_state_bytes + row];
}

uint8_t texel_of(const keyboard_state *keys, uint8_t code, int row)
{
    return keys->pixels[row * keyboard_texture_width * 4 + code * 4];
}

class Win32Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_window_init(&window);
        input = {};
    }
    void send(uint32_t message, uint64_t wparam = 0, uint64_t lparam = 0)
    {
        translate_input_message(&window, &input, message, wparam, lparam);
    }
    static uint64_t position(uint32_t x, uint32_t y) { return x | (uint64_t{y} << 16); }

    platform_window window;
    win32_input_state input;
};

struct key_down_case {
    uint64_t wparam;
    uint64_t lparam;
    bool counts;  // a real press of an accepted code
};

class KeyDown : public Win32Input, public ::testing::WithParamInterface<key_down_case> {};

TEST_P(KeyDown, PressesOnlyAcceptedCodesThatWereUp)
{
    const key_down_case &c = GetParam();
    send(message_key_down, c.wparam, c.lparam);
    EXPECT_TRUE(window.input_event);
    EXPECT_EQ(window.keys.event_seen, c.counts);
    EXPECT_EQ(window.keys.dirty, c.counts);
    for (int code = 0; code < key_code_count; ++code) {
        bool pressed_code = c.counts && static_cast<uint64_t>(code) == c.wparam;
        uint8_t key = static_cast<uint8_t>(code);
        for (int row = 0; row < key_state_bytes; ++row) {
            EXPECT_EQ(state_of(&window.keys, key, row), pressed_code ? 1 : 0) << code << "/" << row;
            EXPECT_EQ(texel_of(&window.keys, key, row), pressed_code ? 255 : 0) << code << "/" << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyDown,
                         ::testing::Values(key_down_case{65, 0x001E0001, true},          // A, first press
                                           key_down_case{65, 0x401E0001, false},         // A, auto-repeat
                                           key_down_case{32, key_previous_state_bit, false},
                                           key_down_case{1, 0, true},                    // lowest accepted code
                                           key_down_case{254, 0, true},                  // highest accepted code
                                           key_down_case{0, 0, false},
                                           key_down_case{255, 0, false},
                                           key_down_case{0x141, 0, false},               // not truncated to 0x41
                                           key_down_case{27, uint64_t{1} << 31, true}),  // other bits do not matter
                         [](const ::testing::TestParamInfo<key_down_case> &info) {
                             return "Code" + std::to_string(info.param.wparam) +
                                    ((info.param.lparam & key_previous_state_bit) ? "Repeat" : "");
                         });

TEST_F(Win32Input, HeldKeySetsPressedOnceAndTogglesOnce)
{
    // A press, 20 repeats (one frame each), the release.
    int frames_with_pressed = 0;
    send(message_key_down, 'A', 0x001E0001);
    for (int i = 0; i <= 20; ++i) {
        frames_with_pressed += state_of(&window.keys, 'A', KEY_PRESSED);
        drawn_frame(&window.keys);
        send(message_key_down, 'A', 0x401E0001);
    }
    EXPECT_EQ(state_of(&window.keys, 'A', KEY_DOWN), 1);
    send(message_key_up, 'A', 0xC01E0001);
    frames_with_pressed += state_of(&window.keys, 'A', KEY_PRESSED);
    EXPECT_EQ(frames_with_pressed, 1);
    EXPECT_EQ(state_of(&window.keys, 'A', KEY_DOWN), 0);
    EXPECT_EQ(state_of(&window.keys, 'A', KEY_TOGGLED), 1);
    EXPECT_EQ(texel_of(&window.keys, 'A', KEY_TOGGLED), 255);

    // The next real press flips toggled back.
    send(message_key_down, 'A', 0x001E0001);
    EXPECT_EQ(state_of(&window.keys, 'A', KEY_TOGGLED), 0);
    EXPECT_EQ(texel_of(&window.keys, 'A', KEY_TOGGLED), 0);
    EXPECT_EQ(state_of(&window.keys, 'A', KEY_PRESSED), 1);
}

TEST_F(Win32Input, KeyUpClearsDownOnlyForAcceptedCodes)
{
    struct key_up_case {
        uint64_t code;
        bool counts;
    } cases[] = {{'A', true}, {1, true}, {254, true}, {0, false}, {255, false}};
    for (const key_up_case &c : cases) {
        SetUp();
        if (c.counts)
            send(message_key_down, c.code, 0);
        drawn_frame(&window.keys);
        drawn_frame(&window.keys);
        ASSERT_FALSE(window.keys.event_seen);
        window.input_event = false;

        send(message_key_up, c.code, 0xC0000001);
        EXPECT_TRUE(window.input_event) << c.code;
        EXPECT_EQ(window.keys.event_seen, c.counts) << c.code;
        EXPECT_EQ(window.keys.dirty, c.counts) << c.code;
        if (c.counts) {
            uint8_t code = static_cast<uint8_t>(c.code);
            EXPECT_EQ(state_of(&window.keys, code, KEY_DOWN), 0);
            EXPECT_EQ(texel_of(&window.keys, code, KEY_DOWN), 0);
            EXPECT_EQ(state_of(&window.keys, code, KEY_TOGGLED), 1);  // left alone
            EXPECT_EQ(texel_of(&window.keys, code, KEY_TOGGLED), 255);
        }
    }
}

TEST_F(Win32Input, OtherMessagesLeaveKeysAndInputFlagAlone)
{
    for (uint32_t message : {0x000Fu /* WM_PAINT */, message_size, 0x0104u /* WM_SYSKEYDOWN */,
                             0x0105u /* WM_SYSKEYUP */, 0x0102u /* WM_CHAR */}) {
        send(message, 'A', 0);
        EXPECT_FALSE(window.input_event) << message;
        EXPECT_FALSE(window.keys.event_seen) << message;
        EXPECT_EQ(state_of(&window.keys, 'A', KEY_DOWN), 0) << message;
    }
}

// --- Pointer, buttons and the click latch ------------------------------------------------

TEST_F(Win32Input, MouseMoveTakesUnsignedHalvesAndFlipsY)
{
    struct move_case {
        uint64_t lparam;
        int32_t height;
        int32_t x, y;
    } cases[] = {
        {position(100, 50), 720, 100, 670},
        {position(0, 0), 720, 0, 720},
        {position(1279, 719), 720, 1279, 1},
        {position(0xFFFF, 0xFFFF), 720, 65535, 720 - 65535},  // read as unsigned
        {position(10, 20) | (uint64_t{0xABCD} << 32), 600, 10, 580},
    };
    for (const move_case &c : cases) {
        window.height = c.height;
        window.input_event = false;
        send(message_mouse_move, 0, c.lparam);
        EXPECT_TRUE(window.input_event);
        EXPECT_EQ(window.mouse_x, c.x);
        EXPECT_EQ(window.mouse_y, c.y);
    }
}

TEST_F(Win32Input, ButtonsFollowTheirMessages)
{
    struct button_case {
        uint32_t message;
        bool left, right;
    } sequence[] = {
        {message_left_button_down, true, false},
        {message_right_button_down, true, true},
        {message_left_button_up, false, true},
        {message_right_button_up, false, false},
    };
    for (const button_case &c : sequence) {
        window.input_event = false;
        send(c.message, 0, position(5, 5));
        EXPECT_TRUE(window.input_event);
        EXPECT_EQ(window.left_button, c.left);
        EXPECT_EQ(window.right_button, c.right);
    }
}

TEST_F(Win32Input, ClickLatchTakesTheLastMovePositionAndNegatesOnRelease)
{
    struct step {
        uint32_t message;
        uint64_t lparam;
        int32_t click_x, click_y;
    } steps[] = {
        {message_mouse_move, position(100, 50), 0, 0},
        {message_left_button_down, position(300, 300), 100, 670},  // the message's own position is not used
        {message_mouse_move, position(200, 80), 100, 670},         // latched while held
        {message_right_button_down, 0, 100, 670},
        {message_left_button_up, position(200, 80), -100, -670},
        {message_mouse_move, position(400, 400), -100, -670},
        {message_left_button_down, 0, 400, 320},
        {message_left_button_up, 0, -400, -320},
        {message_mouse_move, position(0, 720), -400, -320},
        {message_left_button_down, 0, 0, 0},
        {message_left_button_up, 0, 0, 0},  // minus the absolute value of 0
        {message_mouse_move, position(10, 800), 0, 0},  // below the bottom edge: y is negative
        {message_left_button_down, 0, 10, -80},
        {message_left_button_up, 0, -10, -80},  // stays negative
    };
    for (const step &s : steps) {
        send(s.message, 0, s.lparam);
        EXPECT_EQ(window.click_x, s.click_x) << "message " << s.message;
        EXPECT_EQ(window.click_y, s.click_y) << "message " << s.message;
    }
}

TEST_F(Win32Input, ClickLatchRunsAfterAnyMessage)
{
    window.mouse_x = 30;
    window.mouse_y = 40;
    window.left_button = true;  // set behind the translation's back
    send(0x000F /* WM_PAINT */);
    EXPECT_EQ(window.click_x, 30);
    EXPECT_EQ(window.click_y, 40);
    EXPECT_TRUE(input.left_click_latched);
    window.left_button = false;
    send(0x0113 /* WM_TIMER */);
    EXPECT_EQ(window.click_x, -30);
    EXPECT_EQ(window.click_y, -40);
    EXPECT_FALSE(input.left_click_latched);
}

// --- WM_SIZE ------------------------------------------------------------------------------

struct size_case {
    const char *name;
    bool start_minimized;
    bool minimized;
    uint64_t lparam;
    int32_t width, height;
    bool is_minimized, resize_event;
};

class SizeMessage : public ::testing::TestWithParam<size_case> {};

TEST_P(SizeMessage, FollowsTheRules)
{
    const size_case &c = GetParam();
    platform_window window;
    platform_window_init(&window);  // 1280 x 720
    window.is_minimized = c.start_minimized;
    apply_size_message(&window, c.minimized, c.lparam);
    EXPECT_EQ(window.width, c.width);
    EXPECT_EQ(window.height, c.height);
    EXPECT_EQ(window.is_minimized, c.is_minimized);
    EXPECT_EQ(window.resize_event, c.resize_event);
}

constexpr uint64_t size_of(uint32_t width, uint32_t height)
{
    return width | (uint64_t{height} << 16);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeMessage,
    ::testing::Values(size_case{"Minimized", false, true, size_of(0, 0), 1280, 720, true, false},
                      size_case{"RestoredToTheOldSize", true, false, size_of(1280, 720), 1280, 720, false, false},
                      size_case{"SameSize", false, false, size_of(1280, 720), 1280, 720, false, false},
                      size_case{"NewSize", false, false, size_of(800, 600), 800, 600, false, true},
                      size_case{"RestoredToANewSize", true, false, size_of(640, 480), 640, 480, false, true},
                      size_case{"ZeroWidth", false, false, size_of(0, 600), 0, 600, true, false},
                      size_case{"ZeroHeight", false, false, size_of(800, 0), 800, 0, true, false},
                      size_case{"OnlyThe32LowBitsCount", false, false, size_of(1024, 768) | (uint64_t{7} << 40),
                                1024, 768, false, true},
                      size_case{"LargestSize", false, false, size_of(0xFFFF, 0xFFFF), 65535, 65535, false, true}),
    [](const ::testing::TestParamInfo<size_case> &info) { return std::string(info.param.name); });

// --- Frame work of WM_PAINT -----------------------------------------------------------------

// The program's turn, faked: it returns what the case says and may do what a
// drawn frame does to the window.
struct fake_program {
    std::vector<std::string> calls;
    loop_turn result;
    bool draws;  // the turn drew a frame, which takes the input event
    platform_window *window;
    paint_state *nested_state;  // a modal loop painting again inside the turn
    const paint_hooks *nested_hooks;
};

// The hooks' plain functions cannot carry a context; the program they talk
// to is the one of the running case.
fake_program *program;

loop_turn fake_turn(void *app, bool paused_draws_need_input)
{
    fake_program *p = static_cast<fake_program *>(app);
    p->calls.push_back(paused_draws_need_input ? "turn" : "turn drawing while paused");
    if (p->draws)
        p->window->input_event = false;
    if (p->nested_state != nullptr)
        paint_pass(p->window, p->nested_state, p->nested_hooks);
    return p->result;
}
void fake_watch(void *) {}
loop_wait fake_wait(void *) { return {}; }
void fake_lost(void *) {}
void fake_sleep(int32_t ms) { program->calls.push_back("sleep " + std::to_string(ms)); }
void fake_post_quit(int code) { program->calls.push_back("quit " + std::to_string(code)); }

struct paint_case {
    const char *name;
    loop_turn result;
    bool pause, input, draws;
    std::vector<std::string> expected;
    bool released;
};

class PaintPass : public ::testing::TestWithParam<paint_case> {};

TEST_P(PaintPass, DoesWhatTheTurnAsks)
{
    const paint_case &c = GetParam();
    platform_window window;
    platform_window_init(&window);
    window.pause = c.pause;
    window.input_event = c.input;
    fake_program fake = {{}, c.result, c.draws, &window, nullptr, nullptr};
    program = &fake;
    platform_loop loop = {&fake, fake_turn, fake_watch, fake_wait, fake_lost};
    paint_hooks hooks = {&loop, fake_sleep, fake_post_quit};
    paint_state state = {};

    paint_pass(&window, &state, &hooks);
    EXPECT_EQ(fake.calls, c.expected);
    EXPECT_EQ(state.released, c.released);
    EXPECT_FALSE(state.running);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintPass,
    ::testing::Values(
        paint_case{"Running", TURN_GO_ON, false, false, true, {"turn"}, false},
        paint_case{"Minimized", TURN_IDLE, false, false, false, {"turn", "sleep 16"}, false},
        paint_case{"MinimizedWhilePaused", TURN_IDLE, true, false, false, {"turn", "sleep 16"}, false},
        paint_case{"Failed", TURN_FAILED, false, false, false, {"turn", "quit 1"}, true},
        paint_case{"Quit", TURN_QUIT, false, false, false, {"turn", "quit 0"}, false},
        paint_case{"PausedQuit", TURN_QUIT, true, false, false, {"turn", "quit 0"}, false},
        paint_case{"PausedWithoutInput", TURN_GO_ON, true, false, false, {"turn", "sleep 16"}, false},
        paint_case{"PausedFrameTookTheInput", TURN_GO_ON, true, true, true, {"turn", "sleep 16"}, false},
        paint_case{"PausedInputNotYetShown", TURN_GO_ON, true, true, false, {"turn"}, false}),
    [](const ::testing::TestParamInfo<paint_case> &info) { return std::string(info.param.name); });

TEST(PaintPassState, NothingHappensAfterAFailedTurn)
{
    platform_window window;
    platform_window_init(&window);
    fake_program fake = {{}, TURN_FAILED, false, &window, nullptr, nullptr};
    program = &fake;
    platform_loop loop = {&fake, fake_turn, fake_watch, fake_wait, fake_lost};
    paint_hooks hooks = {&loop, fake_sleep, fake_post_quit};
    paint_state state = {};
    paint_pass(&window, &state, &hooks);
    EXPECT_TRUE(state.released);
    fake.calls.clear();
    fake.result = TURN_GO_ON;
    for (int i = 0; i < 3; ++i)
        paint_pass(&window, &state, &hooks);
    EXPECT_TRUE(fake.calls.empty());
}

TEST(PaintPassState, APassInsideAPassDoesNothing)
{
    platform_window window;
    platform_window_init(&window);
    paint_state state = {};
    fake_program fake = {{}, TURN_GO_ON, true, &window, nullptr, nullptr};
    program = &fake;
    platform_loop loop = {&fake, fake_turn, fake_watch, fake_wait, fake_lost};
    paint_hooks hooks = {&loop, fake_sleep, fake_post_quit};
    fake.nested_state = &state;
    fake.nested_hooks = &hooks;
    paint_pass(&window, &state, &hooks);
    fake.nested_state = nullptr;
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"turn"}));
    EXPECT_FALSE(state.running);
    // and the next pass runs again
    fake.calls.clear();
    paint_pass(&window, &state, &hooks);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"turn"}));
}

// --- Clock ---------------------------------------------------------------------------------

TEST(Clock, CounterReadingsInMilliseconds)
{
    struct counter_case {
        int64_t count, frequency;
        double ms;
    } cases[] = {
        {0, 10000000, 0.0},
        {35000000, 10000000, 3500.0},
        {10000001, 10000000, 1000.0001},
        {1, 3, 333.333333},                // nanoseconds truncated: 333333333
        {2, 3, 666.666666},                // 666666666
        {3579545 * 7 + 1, 3579545, 7000.000279},
        {int64_t{1} << 62, 10000000, 461168601842738.7904},  // about 14.6 years of uptime at 10 MHz
        {int64_t{1} << 40, 1000, 1099511627776.0},           // beyond 2^31 ms
    };
    for (const counter_case &c : cases)
        EXPECT_NEAR(counter_to_ms(c.count, c.frequency), c.ms, 1e-6 * (c.ms > 1e9 ? c.ms / 1e9 : 1.0))
            << c.count << " / " << c.frequency;
}

TEST(Clock, FallbackContinuesFromTheCounterAndNeverGoesBack)
{
    struct reading {
        bool counter_ok;
        double counter_ms, tick_ms;
        double expected;
    } readings[] = {
        {true, 5000.0, 90000.0, 5000.0},
        {true, 5016.5, 90015.0, 5016.5},
        {true, 5010.0, 90016.0, 5016.5},   // a counter reading that went back: held
        {false, 0.0, 90031.0, 5016.5},     // the counter fails: ticks continue from the last value
        {false, 0.0, 90047.0, 5032.5},
        {true, 9999999.0, 90063.0, 5048.5},  // the counter is not trusted again
        {true, 1.0, 90040.0, 5048.5},      // ticks never make the value go back either
        {false, 0.0, 91063.0, 6048.5},
    };
    clock_state state = {};
    for (const reading &r : readings)
        EXPECT_DOUBLE_EQ(next_clock_reading(&state, r.counter_ok, r.counter_ms, r.tick_ms), r.expected);
}

TEST(Clock, FallbackFromTheFirstReading)
{
    clock_state state = {};
    EXPECT_DOUBLE_EQ(next_clock_reading(&state, false, 0.0, 123456.0), 123456.0);
    EXPECT_DOUBLE_EQ(next_clock_reading(&state, false, 0.0, 123472.0), 123472.0);
    EXPECT_DOUBLE_EQ(next_clock_reading(&state, true, 5.0, 123488.0), 123488.0);
}

}  // namespace
