// The XCB layer's pure parts: the key map from key symbols, the keypad
// translation, and event batches built from synthetic X events.
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/key_state.h"
#include "launcher/platform/xcb_events.h"

namespace {

// What a drawn frame does to the key state: it takes the texels for its
// upload, then clears the pressed bytes it showed.
void drawn_frame(keyboard_state *keys)
{
    keyboard_frame_starts(keys);
    reset_pressed_keys(keys);
}


// A keyboard as xcb_key_symbols_get_keycode would describe it.
using fake_keyboard = std::map<uint32_t, std::vector<uint8_t>>;

std::vector<uint8_t> lookup(void *context, uint32_t keysym)
{
    const fake_keyboard &keyboard = *static_cast<const fake_keyboard *>(context);
    auto found = keyboard.find(keysym);
    return found == keyboard.end() ? std::vector<uint8_t>{} : found->second;
}

void build(const fake_keyboard &keyboard)
{
    build_key_map_from(lookup, const_cast<fake_keyboard *>(&keyboard));
}

struct key_row {
    uint32_t keysym;
    uint8_t code;
};

// Every row of the key map apart from the letters and digits, in order.
const key_row named_rows[] = {
    {0x20, 0x20},   {0xFF1B, 0x1B},                                    // space, Escape
    {0xFFE3, 0x11}, {0xFFE1, 0x10}, {0xFFE9, 0x12}, {0xFFEB, 0x5B},    // left Control, Shift, Alt, Super
    {0xFFE4, 0x11}, {0xFFE2, 0x10}, {0xFFEA, 0x12}, {0xFFEC, 0x5C},    // right Control, Shift, Alt, Super
    {0xFF08, 0x08}, {0xFF09, 0x09}, {0xFF0D, 0x0D}, {0xFF13, 0x13}, {0xFFE5, 0x14},
    {0xFF55, 0x21}, {0xFF56, 0x22}, {0xFF57, 0x23}, {0xFF50, 0x24},
    {0xFF51, 0x25}, {0xFF52, 0x26}, {0xFF53, 0x27}, {0xFF54, 0x28},
    {0xFF63, 0x2D}, {0xFFFF, 0x2E}, {0xFF60, 0x5D},
    {0xFFB0, 0x60}, {0xFFB1, 0x61}, {0xFFB2, 0x62}, {0xFFB3, 0x63}, {0xFFB4, 0x64},
    {0xFFB5, 0x65}, {0xFFB6, 0x66}, {0xFFB7, 0x67}, {0xFFB8, 0x68}, {0xFFB9, 0x69},
    {0xFF80, 0x20}, {0xFF89, 0x09},
    {0xFF95, 0xF6}, {0xFF96, 0xF3}, {0xFF97, 0xF7}, {0xFF98, 0xF5}, {0xFF99, 0xF1},
    {0xFF9A, 0xF8}, {0xFF9B, 0xF2}, {0xFF9C, 0xF0}, {0xFF9E, 0xEF}, {0xFF9F, 0xF9},
    {0xFF8D, 0x0D}, {0xFFAA, 0x6A}, {0xFFAB, 0x6B}, {0xFFAD, 0x6D}, {0xFFAC, 0x6E}, {0xFFAF, 0x6F},
    {0xFFBE, 0x70}, {0xFFBF, 0x71}, {0xFFC0, 0x72}, {0xFFC1, 0x73}, {0xFFC2, 0x74}, {0xFFC3, 0x75},
    {0xFFC4, 0x76}, {0xFFC5, 0x77}, {0xFFC6, 0x78}, {0xFFC7, 0x79}, {0xFFC8, 0x7A}, {0xFFC9, 0x7B},
    {0xFF7F, 0x90}, {0xFF14, 0x91},
    {0x3D, 0xBB}, {0x2C, 0xBC}, {0x2D, 0xBD}, {0x2E, 0xBE}, {0x60, 0xC0},  // equal, comma, minus, period, grave
    {0x5B, 0xDB}, {0x5C, 0xDC}, {0x5D, 0xDD}, {0x27, 0xDE},
};

constexpr uint32_t keysym_semicolon = 0x3B;
constexpr uint32_t keysym_slash = 0x2F;

class KeyMap : public ::testing::Test {
protected:
    void TearDown() override { memset(key_map, 0, sizeof key_map); }
};

TEST_F(KeyMap, EveryRowOnItsOwnKeycode)
{
    // Each key symbol on its own keycode, listed a second time on a spare
    // keycode that only the first-keycode rule leaves unmapped.
    fake_keyboard keyboard;
    std::map<uint8_t, uint8_t> expected;
    uint8_t next = 8;
    auto add = [&](uint32_t keysym, uint8_t code) {
        uint8_t keycode = next++;
        keyboard[keysym] = {keycode, static_cast<uint8_t>(keycode + 128)};
        expected[keycode] = code;
    };
    for (uint32_t c = 'A'; c <= 'Z'; ++c)
        add(c, static_cast<uint8_t>(c));
    for (uint32_t c = '0'; c <= '9'; ++c)
        add(c, static_cast<uint8_t>(c));
    for (const key_row &row : named_rows)
        add(row.keysym, row.code);
    ASSERT_LE(next, 124);

    // The semicolon takes its second keycode, the slash both.
    keyboard[keysym_semicolon] = {124, 125};
    expected[125] = 0xBA;
    keyboard[keysym_slash] = {126, 127};
    expected[126] = 0xBF;
    expected[127] = 0xBF;

    build(keyboard);
    for (int keycode = 0; keycode < 256; ++keycode) {
        auto found = expected.find(static_cast<uint8_t>(keycode));
        EXPECT_EQ(key_map[keycode], found == expected.end() ? 0 : found->second) << "keycode " << keycode;
    }
}

TEST_F(KeyMap, SpecialRowsAndOverwrites)
{
    const struct {
        const char *name;
        fake_keyboard keyboard;
        std::map<uint8_t, uint8_t> expected;  // all other keycodes map to 0
    } cases[] = {
        {"semicolon on one keycode gets no code", {{keysym_semicolon, {47}}}, {}},
        {"semicolon on two keycodes: only the second", {{keysym_semicolon, {47, 94}}}, {{94, 0xBA}}},
        {"slash on one keycode", {{keysym_slash, {61}}}, {{61, 0xBF}}},
        {"slash on two keycodes: both", {{keysym_slash, {61, 106}}}, {{61, 0xBF}, {106, 0xBF}}},
        {"Shift and Control, left and right",
         {{0xFFE1, {50}}, {0xFFE2, {62}}, {0xFFE3, {37}}, {0xFFE4, {105}}},
         {{50, 0x10}, {62, 0x10}, {37, 0x11}, {105, 0x11}}},
        {"other rows take the first keycode only", {{'A', {38, 200}}, {0xFF1B, {9, 201}}},
         {{38, 0x41}, {9, 0x1B}}},
        {"keypad navigation overwrites the keypad digit on the same key",
         {{0xFFB7, {79}}, {0xFF95, {79}}, {0xFFB0, {90}}, {0xFF9E, {90}}, {0xFFB5, {84}}},
         {{79, 0xF6}, {90, 0xEF}, {84, 0x65}}},
        {"Return and KP_Enter share a code", {{0xFF0D, {36}}, {0xFF8D, {104}}}, {{36, 0x0D}, {104, 0x0D}}},
        {"no key symbols at all", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.keyboard);
        for (int keycode = 0; keycode < 256; ++keycode) {
            auto found = c.expected.find(static_cast<uint8_t>(keycode));
            EXPECT_EQ(key_map[keycode], found == c.expected.end() ? 0 : found->second) << "keycode " << keycode;
        }
    }
}

TEST(Keypad, TranslationWithAndWithoutNumLock)
{
    const struct {
        uint8_t code, num_lock_on, num_lock_off;
    } cases[] = {
        {0xEF, 0x60, 0x2D}, {0xF0, 0x61, 0x23}, {0xF1, 0x62, 0x28}, {0xF2, 0x63, 0x22},
        {0xF3, 0x64, 0x25}, {0xF4, 0x65, 0x00}, {0xF5, 0x66, 0x27}, {0xF6, 0x67, 0x24},
        {0xF7, 0x68, 0x26}, {0xF8, 0x69, 0x21}, {0xF9, 0x6E, 0x2E},
        // Outside 0xEF to 0xF9 nothing changes.
        {0x00, 0x00, 0x00}, {0x24, 0x24, 0x24}, {0x41, 0x41, 0x41}, {0x65, 0x65, 0x65},
        {0xEE, 0xEE, 0xEE}, {0xFA, 0xFA, 0xFA}, {0xFF, 0xFF, 0xFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(c.code));
        EXPECT_EQ(translate_keypad(true, c.code), c.num_lock_on);
        EXPECT_EQ(translate_keypad(false, c.code), c.num_lock_off);
    }
}

// Event batches ----------------------------------------------------------------

constexpr uint8_t keycode_a = 38;
constexpr uint8_t keycode_space = 65;
constexpr uint8_t keycode_kp7 = 79;
constexpr uint8_t keycode_kp5 = 84;
constexpr uint8_t keycode_unmapped = 150;
constexpr uint16_t num_lock = XCB_MOD_MASK_2;
constexpr uint8_t code_a = 0x41;

// Every X event fits the size of the generic event that the queue hands out.
template <class Event>
xcb_generic_event_t as_generic(const Event &event)
{
    static_assert(sizeof(Event) <= sizeof(xcb_generic_event_t));
    xcb_generic_event_t generic = {};
    memcpy(&generic, &event, sizeof event);
    return generic;
}

xcb_generic_event_t key_event(uint8_t type, uint8_t keycode, uint16_t state = 0, xcb_timestamp_t time = 0)
{
    xcb_key_press_event_t e = {};
    e.response_type = type;
    e.detail = keycode;
    e.state = state;
    e.time = time;
    return as_generic(e);
}

// X sends the two halves of an auto-repeat with one time stamp.
xcb_generic_event_t press_at(uint8_t keycode, xcb_timestamp_t time)
{
    return key_event(XCB_KEY_PRESS, keycode, 0, time);
}

xcb_generic_event_t release_at(uint8_t keycode, xcb_timestamp_t time)
{
    return key_event(XCB_KEY_RELEASE, keycode, 0, time);
}

xcb_generic_event_t press(uint8_t keycode, uint16_t state = 0)
{
    return key_event(XCB_KEY_PRESS, keycode, state);
}

xcb_generic_event_t release(uint8_t keycode, uint16_t state = 0)
{
    return key_event(XCB_KEY_RELEASE, keycode, state);
}

xcb_generic_event_t pointer_event(uint8_t type, uint8_t button, int16_t x, int16_t y)
{
    xcb_button_press_event_t e = {};
    e.response_type = type;
    e.detail = button;
    e.event_x = x;
    e.event_y = y;
    e.root_x = static_cast<int16_t>(x + 100);  // the root position is not what counts
    e.root_y = static_cast<int16_t>(y + 100);
    return as_generic(e);
}

xcb_generic_event_t configure(uint16_t width, uint16_t height)
{
    xcb_configure_notify_event_t e = {};
    e.response_type = XCB_CONFIGURE_NOTIFY;
    e.width = width;
    e.height = height;
    return as_generic(e);
}

xcb_generic_event_t client_message(uint32_t first_word, uint8_t type = XCB_CLIENT_MESSAGE)
{
    xcb_client_message_event_t e = {};
    e.response_type = type;
    e.format = 32;
    e.data.data32[0] = first_word;
    return as_generic(e);
}

class EventBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_key_releases();
        fake_keyboard keyboard = {
            {'A', {keycode_a}},
            {0x20, {keycode_space}},
            {0xFFB7, {keycode_kp7}},
            {0xFF95, {keycode_kp7}},  // KP_Home
            {0xFFB5, {keycode_kp5}},
        };
        build(keyboard);
        platform_window_init(&window);
    }
    void TearDown() override
    {
        memset(key_map, 0, sizeof key_map);
        free(window.atom_wm_delete_window);
    }

    void batch(std::vector<xcb_generic_event_t> events)
    {
        for (const xcb_generic_event_t &e : events)
            handle_event(&window, &e);
    }

    platform_window window;
};

uint8_t state_of(const keyboard_state *keys, uint8_t code, int row)
{
    return keys->states[code * key_state_bytes + row];
}

// The three state bytes must agree with their texels.
void expect_key(const keyboard_state *keys, uint8_t code, uint8_t down, uint8_t pressed, uint8_t toggled)
{
    const uint8_t expected[3] = {down, pressed, toggled};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(code) << std::dec << " row " << row);
        EXPECT_EQ(state_of(keys, code, row), expected[row]);
        EXPECT_EQ(keys->pixels[row * 1024 + code * 4], expected[row] ? 255 : 0);
    }
}

TEST_F(EventBatch, PressAndReleaseInSeparateBatches)
{
    batch({press(keycode_a)});
    expect_key(&window.keys, code_a, 1, 1, 1);
    EXPECT_TRUE(window.keys.event_seen);
    EXPECT_TRUE(window.keys.dirty);

    drawn_frame(&window.keys);
    batch({release(keycode_a)});
    expect_key(&window.keys, code_a, 0, 0, 1);
}

TEST_F(EventBatch, TapInsideOneBatchIsOnePress)
{
    // A press and its release with different times are a real tap, however
    // close together they reach the program: pressed for the frame of this
    // batch, toggled, and up at the end.
    batch({press_at(keycode_a, 100), release_at(keycode_a, 140)});
    expect_key(&window.keys, code_a, 0, 1, 1);
    EXPECT_TRUE(key_pressed(&window.keys, code_a));
    drawn_frame(&window.keys);
    expect_key(&window.keys, code_a, 0, 0, 1);

    // The next tap toggles back, also when the release of the first one and
    // its press come together.
    batch({press_at(keycode_a, 300), release_at(keycode_a, 330)});
    expect_key(&window.keys, code_a, 0, 1, 0);
    drawn_frame(&window.keys);

    // Events that other clients send carry time 0 and are never a repeat.
    batch({press(keycode_a), release(keycode_a)});
    expect_key(&window.keys, code_a, 0, 1, 1);
}

TEST_F(EventBatch, TapsInsideOneBatchEachToggle)
{
    const struct {
        const char *name;
        std::vector<xcb_generic_event_t> events;
        uint8_t down, toggled;
    } cases[] = {
        {"two taps", {press_at(keycode_a, 10), release_at(keycode_a, 40), press_at(keycode_a, 80),
                      release_at(keycode_a, 110)}, 0, 0},
        {"three taps", {press_at(keycode_a, 10), release_at(keycode_a, 40), press_at(keycode_a, 80),
                        release_at(keycode_a, 110), press_at(keycode_a, 150), release_at(keycode_a, 190)}, 0, 1},
        {"a tap, then a press held", {press_at(keycode_a, 10), release_at(keycode_a, 40),
                                      press_at(keycode_a, 80)}, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window.keys = {};
        forget_key_releases();
        batch(c.events);
        expect_key(&window.keys, code_a, c.down, 1, c.toggled);
    }
}

TEST_F(EventBatch, ReleaseWithoutItsPressKeepsPressedAndToggled)
{
    batch({press(keycode_a)});
    batch({release(keycode_a)});
    expect_key(&window.keys, code_a, 0, 1, 1);
}

TEST_F(EventBatch, AutoRepeatPairsKeepTheKeyDownWithoutANewPress)
{
    batch({press(keycode_a)});
    drawn_frame(&window.keys);
    expect_key(&window.keys, code_a, 1, 0, 1);

    const std::vector<std::vector<xcb_generic_event_t>> repeats = {
        {release_at(keycode_a, 760), press_at(keycode_a, 760)},
        {release_at(keycode_a, 800), press_at(keycode_a, 800), release_at(keycode_a, 840), press_at(keycode_a, 840)},
        {press_at(keycode_a, 880)},  // a lone repeated press
    };
    for (const auto &events : repeats) {
        SCOPED_TRACE(events.size());
        batch(events);
        expect_key(&window.keys, code_a, 1, 0, 1);
        drawn_frame(&window.keys);
    }

    // The final release lets go.
    batch({release(keycode_a)});
    expect_key(&window.keys, code_a, 0, 0, 1);
}

TEST_F(EventBatch, TheRealReleaseAfterRepeatsInOneBatchLetsGo)
{
    batch({press_at(keycode_a, 100)});
    drawn_frame(&window.keys);
    // The last repeat pair and the real release arrive together.
    batch({release_at(keycode_a, 800), press_at(keycode_a, 800), release_at(keycode_a, 830)});
    expect_key(&window.keys, code_a, 0, 0, 1);

    // The next real press counts again.
    drawn_frame(&window.keys);
    batch({press_at(keycode_a, 2000)});
    expect_key(&window.keys, code_a, 1, 1, 0);
}

TEST_F(EventBatch, RepeatPairSplitAcrossBatchesIsNoNewPress)
{
    batch({press_at(keycode_a, 100)});
    drawn_frame(&window.keys);
    batch({release_at(keycode_a, 760)});
    expect_key(&window.keys, code_a, 0, 0, 1);
    drawn_frame(&window.keys);
    batch({press_at(keycode_a, 760)});
    expect_key(&window.keys, code_a, 1, 0, 1);

    // A press with a later time stamp is a real one.
    batch({release_at(keycode_a, 900)});
    drawn_frame(&window.keys);
    batch({press_at(keycode_a, 1500)});
    expect_key(&window.keys, code_a, 1, 1, 0);
}

TEST_F(EventBatch, RepeatsOfOneKeyDoNotUndoAnotherKeysPress)
{
    batch({press(keycode_a)});
    drawn_frame(&window.keys);
    batch({release_at(keycode_a, 700), press_at(keycode_space, 700), press_at(keycode_a, 700)});
    expect_key(&window.keys, code_a, 1, 0, 1);
    expect_key(&window.keys, 0x20, 1, 1, 1);
}

TEST_F(EventBatch, AReleaseAndAPressAtDifferentTimesAreARealPressAgain)
{
    batch({press_at(keycode_a, 100)});
    drawn_frame(&window.keys);
    batch({release_at(keycode_a, 400), press_at(keycode_a, 401)});
    expect_key(&window.keys, code_a, 1, 1, 0);
}

TEST_F(EventBatch, KeypadKeysFollowNumLock)
{
    const struct {
        const char *name;
        uint8_t keycode;
        uint16_t state;
        uint8_t code;
    } cases[] = {
        {"keypad 7 with Num Lock", keycode_kp7, num_lock, 0x67},
        {"keypad 7 without Num Lock is Home", keycode_kp7, 0, 0x24},
        {"keypad 7 with Num Lock among other modifiers", keycode_kp7, num_lock | XCB_MOD_MASK_SHIFT, 0x67},
        {"keypad 5 with Num Lock", keycode_kp5, num_lock, 0x65},
        {"keypad 5 without Num Lock", keycode_kp5, 0, 0x65},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window.keys = {};
        batch({press(c.keycode, c.state)});
        expect_key(&window.keys, c.code, 1, 1, 1);
        batch({release(c.keycode, c.state)});
        expect_key(&window.keys, c.code, 0, 1, 1);
    }
}

TEST_F(EventBatch, UnmappedKeycodesAreIgnored)
{
    batch({press(keycode_unmapped), release(keycode_unmapped)});
    EXPECT_FALSE(window.keys.event_seen);
    EXPECT_FALSE(window.keys.dirty);
    for (int i = 0; i < key_code_count * key_state_bytes; ++i)
        ASSERT_EQ(window.keys.states[i], 0) << i;
}

TEST_F(EventBatch, PointerAndButtons)
{
    // Motion is measured from the bottom edge.
    batch({pointer_event(XCB_MOTION_NOTIFY, 0, 10, 20)});
    EXPECT_EQ(window.mouse_x, 10);
    EXPECT_EQ(window.mouse_y, 700);
    EXPECT_FALSE(window.left_button);

    // The click comes from the press event, not from the last motion.
    batch({pointer_event(XCB_MOTION_NOTIFY, 0, 500, 500), pointer_event(XCB_BUTTON_PRESS, 1, 100, 670)});
    EXPECT_EQ(window.click_x, 100);
    EXPECT_EQ(window.click_y, 50);
    EXPECT_TRUE(window.left_button);
    EXPECT_EQ(window.mouse_x, 500);
    EXPECT_EQ(window.mouse_y, 220);

    batch({pointer_event(XCB_BUTTON_PRESS, 3, 1, 1)});
    EXPECT_TRUE(window.right_button);
    EXPECT_EQ(window.click_x, 100);

    batch({pointer_event(XCB_BUTTON_RELEASE, 1, 300, 300)});
    EXPECT_FALSE(window.left_button);
    EXPECT_EQ(window.click_x, -100);
    EXPECT_EQ(window.click_y, -50);
    EXPECT_TRUE(window.right_button);

    batch({pointer_event(XCB_BUTTON_RELEASE, 3, 0, 0)});
    EXPECT_FALSE(window.right_button);
    EXPECT_EQ(window.click_x, -100);

    // The height in force at the event counts.
    window.height = 100;
    batch({pointer_event(XCB_MOTION_NOTIFY, 0, 0, 0)});
    EXPECT_EQ(window.mouse_y, 100);
}

TEST_F(EventBatch, MiddleButtonAndWheelChangeNothing)
{
    window.mouse_x = 5;
    window.mouse_y = 6;
    window.click_x = 100;
    window.click_y = 50;
    window.left_button = true;
    for (uint8_t button : {uint8_t{2}, uint8_t{4}, uint8_t{5}}) {
        SCOPED_TRACE(int(button));
        batch({pointer_event(XCB_BUTTON_PRESS, button, 300, 400), pointer_event(XCB_BUTTON_RELEASE, button, 300, 400)});
        EXPECT_EQ(window.mouse_x, 5);
        EXPECT_EQ(window.mouse_y, 6);
        EXPECT_EQ(window.click_x, 100);
        EXPECT_EQ(window.click_y, 50);
        EXPECT_TRUE(window.left_button);
        EXPECT_FALSE(window.right_button);
    }
}

TEST_F(EventBatch, ConfigureNotifySizes)
{
    const struct {
        const char *name;
        uint16_t width, height;
        int32_t new_width, new_height;
        bool minimized, resize;
    } steps[] = {
        {"an unchanged size does nothing", 1280, 720, 1280, 720, false, false},
        {"1 pixel wide is minimized", 1, 720, 1, 720, true, false},
        {"growing again asks for a rebuild", 800, 600, 800, 600, false, true},
        {"1 pixel high is minimized", 800, 1, 800, 1, true, false},
        {"0 by 0 is minimized", 0, 0, 0, 0, true, false},
        {"the same empty size again changes nothing", 0, 0, 0, 0, true, false},
        {"2 by 2 is drawable", 2, 2, 2, 2, false, true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        window.resize_event = false;
        batch({configure(s.width, s.height)});
        EXPECT_EQ(window.width, s.new_width);
        EXPECT_EQ(window.height, s.new_height);
        EXPECT_EQ(window.is_minimized, s.minimized);
        EXPECT_EQ(window.resize_event, s.resize);
    }
}

TEST_F(EventBatch, CloseRequestNeedsTheDeleteWindowAtom)
{
    batch({client_message(301)});  // no atom known yet
    EXPECT_FALSE(window.quit);

    window.atom_wm_delete_window =
        static_cast<xcb_intern_atom_reply_t *>(calloc(1, sizeof(xcb_intern_atom_reply_t)));
    window.atom_wm_delete_window->atom = 301;
    batch({client_message(302), client_message(0)});
    EXPECT_FALSE(window.quit);
    batch({client_message(301)});
    EXPECT_TRUE(window.quit);
}

TEST_F(EventBatch, SentEventBitIsIgnoredForTheKind)
{
    window.atom_wm_delete_window =
        static_cast<xcb_intern_atom_reply_t *>(calloc(1, sizeof(xcb_intern_atom_reply_t)));
    window.atom_wm_delete_window->atom = 301;

    batch({key_event(XCB_KEY_PRESS | 0x80, keycode_a)});
    expect_key(&window.keys, code_a, 1, 1, 1);
    batch({key_event(XCB_KEY_RELEASE | 0x80, keycode_a)});
    expect_key(&window.keys, code_a, 0, 1, 1);
    batch({pointer_event(XCB_BUTTON_PRESS | 0x80, 1, 10, 20)});
    EXPECT_EQ(window.click_y, 700);
    batch({pointer_event(XCB_MOTION_NOTIFY | 0x80, 0, 30, 40)});
    EXPECT_EQ(window.mouse_x, 30);
    xcb_generic_event_t sent_configure = configure(640, 480);
    sent_configure.response_type |= 0x80;
    batch({sent_configure});
    EXPECT_EQ(window.width, 640);
    EXPECT_TRUE(window.resize_event);
    batch({client_message(301, XCB_CLIENT_MESSAGE | 0x80)});
    EXPECT_TRUE(window.quit);
}

TEST_F(EventBatch, OtherEventKindsAreIgnored)
{
    xcb_generic_event_t expose = {};
    expose.response_type = XCB_EXPOSE;
    xcb_generic_event_t unknown = {};
    unknown.response_type = 0x7F;
    batch({expose, unknown});
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 720);
    EXPECT_FALSE(window.quit);
    EXPECT_FALSE(window.resize_event);
    EXPECT_FALSE(window.keys.event_seen);
}

}  // namespace
