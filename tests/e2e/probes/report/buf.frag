#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF0 keeps a record of every frame it ran in, carried from frame to frame
// through its own previous output (iBuffer[0]); one value per texel, in x.
//   row 0, texel c: the counter or state of column c below;
//   row 1, texel k: frames in which key k was pressed (keyboard row 1 set);
//   row 2, texel k: frames in which key k was down (keyboard row 0 set).
// The frame numbered 0 starts from nothing.
layout(location = 0) out vec4 color;

const int FRAMES = 0;            // frames this pass ran in
const int CLICK_FRAMES = 1;      // frames with mouse.w > 0
const int CLICK_LAST = 2;        // frame number of the last of them, or -1
const int CLICK_X = 3;           // mouse.z in that frame
const int CLICK_Y = 4;           // mouse.w in that frame
const int LEFT_DOWN_FRAMES = 5;  // frames with mouse_left_down 1
const int FRAME_BREAKS = 6;      // frames whose number is not the previous one plus one
const int LAST_FRAME = 7;        // the previous frame's number
const int LAST_TIME = 8;         // the previous frame's time
const int LAST_FLAGS = 9;        // the previous frame's state_flags
const int PAUSED_PAIRS = 10;     // paused frames after a paused frame
const int PAUSED_TIME_MOVES = 11;// of those, frames whose time differs from the previous one
const int PAUSED_FRAMES = 12;    // frames with state_flags 1
const int FIRST_PRESS_1 = 13;    // first frame in which key 1 was pressed, or -1
const int RIGHT_DOWN_FRAMES = 14;// frames with mouse_right_down 1
const int TIME_AT_0 = 15;        // time in the frame numbered 0
const int DELTA_AT_0 = 16;       // time_delta in the frame numbered 0
const int TIME_RULE_BREAKS = 17; // frames whose time is not the previous frame's time plus
                                 // this frame's time_delta (or, after a paused frame, the same)
const int COUNTERS = 18;

float initial(int column)
{
    return (column == CLICK_LAST || column == LAST_FRAME || column == FIRST_PRESS_1) ? -1.0 : 0.0;
}

float previous(int column, int row)
{
    if (u.frame == 0)
        return row == 0 ? initial(column) : 0.0;
    return texelFetch(iBuffer[0], ivec2(column, row), 0).x;
}

float next_state(int c)
{
    float v = previous(c, 0);
    bool click = u.mouse.w > 0.0;
    bool paused = u.state_flags == 1u;
    bool was_paused = previous(LAST_FLAGS, 0) == 1.0;
    switch (c) {
    case FRAMES: return v + 1.0;
    case CLICK_FRAMES: return v + (click ? 1.0 : 0.0);
    case CLICK_LAST: return click ? float(u.frame) : v;
    case CLICK_X: return click ? u.mouse.z : v;
    case CLICK_Y: return click ? u.mouse.w : v;
    case LEFT_DOWN_FRAMES: return v + (u.mouse_left_down == 1u ? 1.0 : 0.0);
    case FRAME_BREAKS: return v + (float(u.frame) != previous(LAST_FRAME, 0) + 1.0 ? 1.0 : 0.0);
    case LAST_FRAME: return float(u.frame);
    case LAST_TIME: return u.time;
    case LAST_FLAGS: return float(u.state_flags);
    case PAUSED_PAIRS: return v + (paused && was_paused ? 1.0 : 0.0);
    case PAUSED_TIME_MOVES: return v + (paused && was_paused && u.time != previous(LAST_TIME, 0) ? 1.0 : 0.0);
    case PAUSED_FRAMES: return v + (paused ? 1.0 : 0.0);
    case FIRST_PRESS_1: return (v < 0.0 && key_pressed(KEY_0 + 1)) ? float(u.frame) : v;
    case RIGHT_DOWN_FRAMES: return v + (u.mouse_right_down == 1u ? 1.0 : 0.0);
    case TIME_AT_0: return u.frame == 0 ? u.time : v;
    case DELTA_AT_0: return u.frame == 0 ? u.time_delta : v;
    case TIME_RULE_BREAKS: {
        if (u.frame == 0)
            return 0.0;
        float before = previous(LAST_TIME, 0);
        float expected = was_paused ? before : before + u.time_delta;
        return v + (u.time != expected ? 1.0 : 0.0);
    }
    }
    return 0.0;
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float v = 0.0;
    if (p.y == 0 && p.x < COUNTERS)
        v = next_state(p.x);
    else if (p.y == 1 && p.x < 256)
        v = previous(p.x, 1) + (key_pressed(p.x) ? 1.0 : 0.0);
    else if (p.y == 2 && p.x < 256)
        v = previous(p.x, 2) + (key_down(p.x) ? 1.0 : 0.0);
    color = vec4(v, 0.0, 0.0, 1.0);
}
