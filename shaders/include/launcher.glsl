// What every pass of the launcher receives. A fragment shader starts with
//     #version 450
//     #extension GL_GOOGLE_include_directive : require
//     #include "launcher.glsl"
// and writes only main(). scripts/compile-shaders and the build pass this
// folder to glslangValidator with -I.
//
// Set 0:
//   binding 0: iChannel[0..3]  the files textures/1.png .. textures/4.png
//              (row 0 is the file's bottom row; a missing file reads 0,0,0,0)
//   binding 4: iBuffer[0..3]   the outputs of BUF0..BUF3, RGBA32F. A buffer pass
//              sees this frame's output of the passes before it and the
//              previous frame's output of itself and the passes after it;
//              the image pass sees all four of this frame. All are zero
//              in the first frame, and again after every resize.
//   binding 8: iKeyboard       256 x 3 key states: texel (key, 0) down,
//              (key, 1) pressed this frame, (key, 2) toggled; red 1.0 or 0.0.
//              Key codes are Windows virtual-key codes: 32 space, 48..57 the
//              digits, 65..90 the letters.
//   bindings 9..12, once the folder has a GLSL source: channel 0..3 of the
//              pass, one combined image sampler each, as the source's
//              directives ("// iChannel1: cubemap 1", "// iChannel0: buf2
//              nearest clamp") say. Declare the ones used yourself, a
//              samplerCube for a cubemap channel, else a sampler2D:
//                  layout(set = 0, binding = 10) uniform samplerCube sky;
#ifndef LAUNCHER_GLSL
#define LAUNCHER_GLSL

// The 68-byte push-constant block, field by field as the host lays it out.
layout(push_constant) uniform frame_uniforms {
    vec4 mouse;              // offset  0: pointer x, y; click x, y (y from the bottom edge;
                             //            w > 0 only in the first frame of a press, both < 0 after release)
    vec4 date;               // offset 16: year, month, day, seconds since midnight
    uint mouse_left_down;    // offset 32
    uint mouse_right_down;   // offset 36
    vec2 iResolution;        // offset 40: drawing size in pixels
    uint shader_toggle;      // offset 48: flipped by key 0
    uint state_flags;        // offset 52: 1 when paused, +10 on a non-UNORM swapchain
    float time;              // offset 56: seconds of unpaused running time
    float time_delta;        // offset 60: the previous frame's duration in seconds
    int frame;               // offset 64: frames drawn before this one
} u;

layout(set = 0, binding = 0) uniform sampler2D iChannel[4];
layout(set = 0, binding = 4) uniform sampler2D iBuffer[4];
layout(set = 0, binding = 8) uniform sampler2D iKeyboard;

const int KEY_SPACE = 32;
const int KEY_0 = 48;
const int KEY_A = 65;
const int KEY_LEFT = 37;
const int KEY_UP = 38;
const int KEY_RIGHT = 39;
const int KEY_DOWN = 40;

bool key_down(int key)     { return texelFetch(iKeyboard, ivec2(key, 0), 0).r > 0.5; }
bool key_pressed(int key)  { return texelFetch(iKeyboard, ivec2(key, 1), 0).r > 0.5; }
bool key_toggled(int key)  { return texelFetch(iKeyboard, ivec2(key, 2), 0).r > 0.5; }

bool is_paused() { return (u.state_flags % 10u) == 1u; }

// The pixel a fragment covers, y from the bottom edge like the mouse.
vec2 pixel_coord() { return vec2(gl_FragCoord.x, u.iResolution.y - gl_FragCoord.y); }

#endif
