// Key state: the three state bytes per key, their texels and the two flags.
#include <cstring>

#include <gtest/gtest.h>

#include "launcher/key_state.h"

namespace {

// What a drawn frame does to the key state: it takes the texels for its
// upload, then clears the pressed bytes it showed.
void drawn_frame(keyboard_state *keys)
{
    keyboard_frame_starts(keys);
    reset_pressed_keys(keys);
}

constexpr uint8_t space = 32;
constexpr size_t row_bytes = keyboard_texture_width * 4;

// Red byte of key k's texel in a row.
uint8_t texel(const keyboard_state *keys, int row, uint8_t code)
{
    return keys->pixels[row * row_bytes + code * 4];
}

uint8_t state(const keyboard_state *keys, uint8_t code, int row)
{
    return keys->states[code * key_state_bytes + row];
}

class KeyState : public ::testing::Test {
protected:
    keyboard_state keys = {};
};

TEST_F(KeyState, SpacePressReleaseAndResetAtTheTextureOffsets)
{
    key_went_down(&keys, space);
    EXPECT_EQ(keys.pixels[128], 255);   // row 0: down
    EXPECT_EQ(keys.pixels[1152], 255);  // row 1: pressed
    EXPECT_EQ(keys.pixels[2176], 255);  // row 2: toggled
    EXPECT_EQ(state(&keys, space, KEY_DOWN), 1);
    EXPECT_EQ(state(&keys, space, KEY_PRESSED), 1);
    EXPECT_EQ(state(&keys, space, KEY_TOGGLED), 1);
    EXPECT_TRUE(keys.dirty);
    EXPECT_TRUE(keys.event_seen);

    key_went_up(&keys, space);
    EXPECT_EQ(keys.pixels[128], 0);
    EXPECT_EQ(keys.pixels[1152], 255);
    EXPECT_EQ(keys.pixels[2176], 255);
    EXPECT_EQ(state(&keys, space, KEY_DOWN), 0);
    EXPECT_EQ(state(&keys, space, KEY_PRESSED), 1);
    EXPECT_EQ(state(&keys, space, KEY_TOGGLED), 1);

    drawn_frame(&keys);
    EXPECT_EQ(keys.pixels[1152], 0);
    EXPECT_EQ(state(&keys, space, KEY_PRESSED), 0);
    EXPECT_EQ(keys.pixels[2176], 255);

    // Further resets leave the toggle alone; the next press clears it.
    drawn_frame(&keys);
    drawn_frame(&keys);
    EXPECT_EQ(keys.pixels[2176], 255);
    key_went_down(&keys, space);
    EXPECT_EQ(keys.pixels[2176], 0);
    EXPECT_EQ(state(&keys, space, KEY_TOGGLED), 0);
    EXPECT_EQ(keys.pixels[128], 255);
    EXPECT_EQ(keys.pixels[1152], 255);
}

TEST_F(KeyState, TwoDrawnFramesFirstUploadTheClearedRowThenNothing)
{
    key_went_down(&keys, space);
    key_went_up(&keys, space);

    drawn_frame(&keys);
    EXPECT_TRUE(keys.dirty);
    EXPECT_FALSE(keys.event_seen);
    EXPECT_EQ(texel(&keys, KEY_PRESSED, space), 0);

    drawn_frame(&keys);
    EXPECT_FALSE(keys.dirty);
    EXPECT_FALSE(keys.event_seen);
}

TEST_F(KeyState, APressWhileAFrameIsDrawnShowsInTheNextFrame)
{
    const uint8_t a = 65;
    key_went_down(&keys, space);
    keyboard_frame_starts(&keys);  // this frame shows the space press
    EXPECT_FALSE(keys.dirty);
    key_went_down(&keys, a);  // read while the frame waited for the GPU
    EXPECT_TRUE(keys.dirty);
    reset_pressed_keys(&keys);
    EXPECT_EQ(state(&keys, space, KEY_PRESSED), 0);
    EXPECT_EQ(state(&keys, a, KEY_PRESSED), 1);
    EXPECT_EQ(texel(&keys, KEY_PRESSED, a), 255);
    EXPECT_TRUE(keys.dirty);

    drawn_frame(&keys);
    EXPECT_EQ(state(&keys, a, KEY_PRESSED), 0);
    EXPECT_TRUE(keys.dirty);  // the cleared row goes up next
    drawn_frame(&keys);
    EXPECT_FALSE(keys.dirty);
}

TEST_F(KeyState, AnyStateAtAllIsWhatANewTextureLacks)
{
    EXPECT_FALSE(keyboard_has_state(&keys));
    key_went_down(&keys, space);
    EXPECT_TRUE(keyboard_has_state(&keys));
    key_went_up(&keys, space);
    drawn_frame(&keys);
    EXPECT_TRUE(keyboard_has_state(&keys));  // toggled
    key_went_down(&keys, space);
    key_went_up(&keys, space);
    drawn_frame(&keys);
    EXPECT_FALSE(keyboard_has_state(&keys));
}

TEST_F(KeyState, NothingIsClearedWithoutADrawnFrame)
{
    key_went_down(&keys, space);
    reset_pressed_keys(&keys);  // no frame took the texels
    EXPECT_EQ(state(&keys, space, KEY_PRESSED), 1);
    EXPECT_TRUE(keys.dirty);
}

TEST_F(KeyState, KeyCode255IsNeverReset)
{
    for (uint8_t code : {uint8_t{0}, uint8_t{254}, uint8_t{255}})
        key_went_down(&keys, code);
    drawn_frame(&keys);
    EXPECT_EQ(state(&keys, 0, KEY_PRESSED), 0);
    EXPECT_EQ(state(&keys, 254, KEY_PRESSED), 0);
    EXPECT_EQ(state(&keys, 255, KEY_PRESSED), 1);
    EXPECT_EQ(texel(&keys, KEY_PRESSED, 255), 255);
    EXPECT_EQ(texel(&keys, KEY_PRESSED, 254), 0);
}

TEST_F(KeyState, OnlyRedBytesOfTheKeysOwnTexelsChange)
{
    const uint8_t codes[] = {0, 1, 27, 32, 65, 90, 128, 254, 255};
    for (uint8_t code : codes) {
        key_went_down(&keys, code);
        key_went_up(&keys, code);
        key_went_down(&keys, code);
    }
    drawn_frame(&keys);

    for (int row = 0; row < keyboard_texture_height; ++row) {
        for (int k = 0; k < keyboard_texture_width; ++k) {
            const uint8_t *t = &keys.pixels[row * row_bytes + k * 4];
            SCOPED_TRACE(testing::Message() << "row " << row << " key " << k);
            EXPECT_EQ(t[1], 0);
            EXPECT_EQ(t[2], 0);
            EXPECT_EQ(t[3], 0);
            bool touched = memchr(codes, k, sizeof codes) != nullptr;
            uint8_t byte = keys.states[k * key_state_bytes + row];
            EXPECT_EQ(t[0], byte ? 255 : 0);
            if (!touched) {
                EXPECT_EQ(byte, 0);
            }
        }
    }
    // Two presses: down, toggled back off.
    EXPECT_EQ(state(&keys, 65, KEY_DOWN), 1);
    EXPECT_EQ(state(&keys, 65, KEY_TOGGLED), 0);
}

TEST_F(KeyState, ToggleFollowsTheNumberOfPresses)
{
    for (int presses = 1; presses <= 5; ++presses) {
        key_went_down(&keys, space);
        key_went_up(&keys, space);
        drawn_frame(&keys);
        SCOPED_TRACE(presses);
        EXPECT_EQ(texel(&keys, KEY_TOGGLED, space), presses % 2 ? 255 : 0);
        EXPECT_EQ(state(&keys, space, KEY_TOGGLED), presses % 2);
    }
}

TEST_F(KeyState, DownAgainIsNoNewPress)
{
    key_went_down(&keys, space);
    key_went_up(&keys, space);
    drawn_frame(&keys);
    take_key_presses(&keys);
    keys.dirty = false;  // as if the frame had uploaded

    key_down_again(&keys, space);
    EXPECT_EQ(state(&keys, space, KEY_DOWN), 1);
    EXPECT_EQ(state(&keys, space, KEY_PRESSED), 0);
    EXPECT_EQ(state(&keys, space, KEY_TOGGLED), 1);
    EXPECT_EQ(texel(&keys, KEY_DOWN, space), 255);
    EXPECT_EQ(texel(&keys, KEY_PRESSED, space), 0);
    EXPECT_EQ(texel(&keys, KEY_TOGGLED, space), 255);
    EXPECT_TRUE(keys.dirty);
    EXPECT_FALSE(key_pressed(&keys, space));
}

TEST_F(KeyState, ActionsTakeEachPressOnceWhilePressedRowWaitsForAFrame)
{
    // A press made while no frame is drawn (minimized, not set up): the
    // loop's passes take it for the key actions once, and the pressed row
    // and the upload flag stay until a frame has shown them.
    key_went_down(&keys, space);
    EXPECT_TRUE(key_pressed(&keys, space));
    take_key_presses(&keys);
    EXPECT_FALSE(key_pressed(&keys, space));
    take_key_presses(&keys);
    EXPECT_FALSE(key_pressed(&keys, space));
    EXPECT_EQ(texel(&keys, KEY_PRESSED, space), 255);
    EXPECT_TRUE(keys.dirty);

    // The frame uploads, then resets: the cleared row goes up next.
    keys.dirty = false;
    drawn_frame(&keys);
    EXPECT_EQ(texel(&keys, KEY_PRESSED, space), 0);
    EXPECT_TRUE(keys.dirty);
}

}  // namespace
