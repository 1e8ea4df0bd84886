// Key state: the three state bytes per key, their texels and the two flags.
#include <cstring>

#include <gtest/gtest.h>

#include "launcher/key_state.h"

namespace {

// What a drawn frame does to the key state: it takes the texels for its
// upload, then clears the pressed bytes it showed.
void drawn_frame()
{
    keyboard_frame_starts();
    reset_pressed_keys();
}

constexpr uint8_t space = 32;
constexpr size_t row_bytes = keyboard_texture_width * 4;

// Red byte of key k's texel in a row.
uint8_t texel(int row, uint8_t code)
{
    return keyboard_pixels[row * row_bytes + code * 4];
}

uint8_t state(uint8_t code, int row)
{
    return key_states[code * key_state_bytes + row];
}

class KeyState : public ::testing::Test {
protected:
    void SetUp() override { clear_key_state(); }
    void TearDown() override { clear_key_state(); }
};

TEST_F(KeyState, SpacePressReleaseAndResetAtTheTextureOffsets)
{
    key_went_down(space);
    EXPECT_EQ(keyboard_pixels[128], 255);   // row 0: down
    EXPECT_EQ(keyboard_pixels[1152], 255);  // row 1: pressed
    EXPECT_EQ(keyboard_pixels[2176], 255);  // row 2: toggled
    EXPECT_EQ(state(space, KEY_DOWN), 1);
    EXPECT_EQ(state(space, KEY_PRESSED), 1);
    EXPECT_EQ(state(space, KEY_TOGGLED), 1);
    EXPECT_TRUE(keyboard_dirty);
    EXPECT_TRUE(key_event_seen);

    key_went_up(space);
    EXPECT_EQ(keyboard_pixels[128], 0);
    EXPECT_EQ(keyboard_pixels[1152], 255);
    EXPECT_EQ(keyboard_pixels[2176], 255);
    EXPECT_EQ(state(space, KEY_DOWN), 0);
    EXPECT_EQ(state(space, KEY_PRESSED), 1);
    EXPECT_EQ(state(space, KEY_TOGGLED), 1);

    drawn_frame();
    EXPECT_EQ(keyboard_pixels[1152], 0);
    EXPECT_EQ(state(space, KEY_PRESSED), 0);
    EXPECT_EQ(keyboard_pixels[2176], 255);

    // Further resets leave the toggle alone; the next press clears it.
    drawn_frame();
    drawn_frame();
    EXPECT_EQ(keyboard_pixels[2176], 255);
    key_went_down(space);
    EXPECT_EQ(keyboard_pixels[2176], 0);
    EXPECT_EQ(state(space, KEY_TOGGLED), 0);
    EXPECT_EQ(keyboard_pixels[128], 255);
    EXPECT_EQ(keyboard_pixels[1152], 255);
}

TEST_F(KeyState, TwoDrawnFramesFirstUploadTheClearedRowThenNothing)
{
    key_went_down(space);
    key_went_up(space);

    drawn_frame();
    EXPECT_TRUE(keyboard_dirty);
    EXPECT_FALSE(key_event_seen);
    EXPECT_EQ(texel(KEY_PRESSED, space), 0);

    drawn_frame();
    EXPECT_FALSE(keyboard_dirty);
    EXPECT_FALSE(key_event_seen);
}

TEST_F(KeyState, APressWhileAFrameIsDrawnShowsInTheNextFrame)
{
    const uint8_t a = 65;
    key_went_down(space);
    keyboard_frame_starts();  // this frame shows the space press
    EXPECT_FALSE(keyboard_dirty);
    key_went_down(a);  // read while the frame waited for the GPU
    EXPECT_TRUE(keyboard_dirty);
    reset_pressed_keys();
    EXPECT_EQ(state(space, KEY_PRESSED), 0);
    EXPECT_EQ(state(a, KEY_PRESSED), 1);
    EXPECT_EQ(texel(KEY_PRESSED, a), 255);
    EXPECT_TRUE(keyboard_dirty);

    drawn_frame();
    EXPECT_EQ(state(a, KEY_PRESSED), 0);
    EXPECT_TRUE(keyboard_dirty);  // the cleared row goes up next
    drawn_frame();
    EXPECT_FALSE(keyboard_dirty);
}

TEST_F(KeyState, AnyStateAtAllIsWhatANewTextureLacks)
{
    EXPECT_FALSE(keyboard_has_state());
    key_went_down(space);
    EXPECT_TRUE(keyboard_has_state());
    key_went_up(space);
    drawn_frame();
    EXPECT_TRUE(keyboard_has_state());  // toggled
    key_went_down(space);
    key_went_up(space);
    drawn_frame();
    EXPECT_FALSE(keyboard_has_state());
}

TEST_F(KeyState, NothingIsClearedWithoutADrawnFrame)
{
    key_went_down(space);
    reset_pressed_keys();  // no frame took the texels
    EXPECT_EQ(state(space, KEY_PRESSED), 1);
    EXPECT_TRUE(keyboard_dirty);
}

TEST_F(KeyState, KeyCode255IsNeverReset)
{
    for (uint8_t code : {uint8_t{0}, uint8_t{254}, uint8_t{255}})
        key_went_down(code);
    drawn_frame();
    EXPECT_EQ(state(0, KEY_PRESSED), 0);
    EXPECT_EQ(state(254, KEY_PRESSED), 0);
    EXPECT_EQ(state(255, KEY_PRESSED), 1);
    EXPECT_EQ(texel(KEY_PRESSED, 255), 255);
    EXPECT_EQ(texel(KEY_PRESSED, 254), 0);
}

TEST_F(KeyState, OnlyRedBytesOfTheKeysOwnTexelsChange)
{
    const uint8_t codes[] = {0, 1, 27, 32, 65, 90, 128, 254, 255};
    for (uint8_t code : codes) {
        key_went_down(code);
        key_went_up(code);
        key_went_down(code);
    }
    drawn_frame();

    for (int row = 0; row < keyboard_texture_height; ++row) {
        for (int k = 0; k < keyboard_texture_width; ++k) {
            const uint8_t *t = &keyboard_pixels[row * row_bytes + k * 4];
            SCOPED_TRACE(testing::Message() << "row " << row << " key " << k);
            EXPECT_EQ(t[1], 0);
            EXPECT_EQ(t[2], 0);
            EXPECT_EQ(t[3], 0);
            bool touched = memchr(codes, k, sizeof codes) != nullptr;
            uint8_t byte = key_states[k * key_state_bytes + row];
            EXPECT_EQ(t[0], byte ? 255 : 0);
            if (!touched) {
                EXPECT_EQ(byte, 0);
            }
        }
    }
    // Two presses: down, toggled back off.
    EXPECT_EQ(state(65, KEY_DOWN), 1);
    EXPECT_EQ(state(65, KEY_TOGGLED), 0);
}

TEST_F(KeyState, ToggleFollowsTheNumberOfPresses)
{
    for (int presses = 1; presses <= 5; ++presses) {
        key_went_down(space);
        key_went_up(space);
        drawn_frame();
        SCOPED_TRACE(presses);
        EXPECT_EQ(texel(KEY_TOGGLED, space), presses % 2 ? 255 : 0);
        EXPECT_EQ(state(space, KEY_TOGGLED), presses % 2);
    }
}

TEST_F(KeyState, DownAgainIsNoNewPress)
{
    key_went_down(space);
    key_went_up(space);
    drawn_frame();
    take_key_presses();
    keyboard_dirty = false;  // as if the frame had uploaded

    key_down_again(space);
    EXPECT_EQ(state(space, KEY_DOWN), 1);
    EXPECT_EQ(state(space, KEY_PRESSED), 0);
    EXPECT_EQ(state(space, KEY_TOGGLED), 1);
    EXPECT_EQ(texel(KEY_DOWN, space), 255);
    EXPECT_EQ(texel(KEY_PRESSED, space), 0);
    EXPECT_EQ(texel(KEY_TOGGLED, space), 255);
    EXPECT_TRUE(keyboard_dirty);
    EXPECT_FALSE(key_pressed(space));
}

TEST_F(KeyState, ActionsTakeEachPressOnceWhilePressedRowWaitsForAFrame)
{
    // A press made while no frame is drawn (minimized, not set up): the
    // loop's passes take it for the key actions once, and the pressed row
    // and the upload flag stay until a frame has shown them.
    key_went_down(space);
    EXPECT_TRUE(key_pressed(space));
    take_key_presses();
    EXPECT_FALSE(key_pressed(space));
    take_key_presses();
    EXPECT_FALSE(key_pressed(space));
    EXPECT_EQ(texel(KEY_PRESSED, space), 255);
    EXPECT_TRUE(keyboard_dirty);

    // The frame uploads, then resets: the cleared row goes up next.
    keyboard_dirty = false;
    drawn_frame();
    EXPECT_EQ(texel(KEY_PRESSED, space), 0);
    EXPECT_TRUE(keyboard_dirty);
}

}  // namespace
