// Shadertoy's names, as Shadertoy has them. The launcher puts this header in
// front of every GLSL source that defines mainImage and no main, after
// "#version 450" and the macros below; such a source is written as on
// Shadertoy:
//
//     void mainImage(out vec4 fragColor, in vec2 fragCoord) { ... }
//
// No Shadertoy name is a macro: iResolution, iTime, iTimeDelta, iFrame,
// iFrameRate, iDate, iMouse, iChannelResolution, iChannelTime and
// iSampleRate are global variables that main() sets before it calls
// mainImage, and iChannel0 .. iChannel3 are samplers; a source may shadow
// them, pass them and use them in any expression. Everything of the
// launcher's own starts with "launcher_" (variables, the push-constant
// block) or "LAUNCHER_" (macros); this header declares no other name.
//
// Macros the wrapping defines before this header:
//   LAUNCHER_IMAGE_PASS      the image pass: shown opaque, fragCoord from the
//                            window's bottom-left corner
//   LAUNCHER_CHANNEL0_CUBE .. LAUNCHER_CHANNEL3_CUBE
//                            iChannelN is a cubemap (samplerCube), else 2D
//   LAUNCHER_OWN_<name>      the source declares <name> itself: this header
//                            neither declares nor sets it. The names:
//                            LAUNCHER_OWN_iResolution, LAUNCHER_OWN_iTime,
//                            LAUNCHER_OWN_iTimeDelta, LAUNCHER_OWN_iFrame,
//                            LAUNCHER_OWN_iFrameRate, LAUNCHER_OWN_iDate,
//                            LAUNCHER_OWN_iMouse,
//                            LAUNCHER_OWN_iChannelResolution,
//                            LAUNCHER_OWN_iChannelTime,
//                            LAUNCHER_OWN_iSampleRate,
//                            LAUNCHER_OWN_iChannel0 .. LAUNCHER_OWN_iChannel3
//                            (an owned iChannelN gives iChannelResolution[N] 0)
//
// Set 0, binding 9 + N: iChannelN, one combined image sampler with the
// channel's image and sampling (the directive "// iChannelN: ..."). The
// push-constant block is launcher.glsl's, under another name.
//
// fragCoord counts from the bottom-left corner, as on Shadertoy. In the
// image pass that is the window's bottom-left; a buffer pass stores the
// pixel at fragCoord in row fragCoord.y of its image, so that every image
// (file textures and buffers) has its bottom row first and reads upright
// with texture(iChannelN, fragCoord / iResolution.xy).
#ifndef LAUNCHER_SHADERTOY_GLSL
#define LAUNCHER_SHADERTOY_GLSL

layout(push_constant) uniform launcher_frame_uniforms {
    vec4 mouse;              // offset  0: pointer x, y; click x, y (y from the bottom edge)
    vec4 date;               // offset 16: year, month from 1, day, seconds since midnight
    uint mouse_left_down;    // offset 32
    uint mouse_right_down;   // offset 36
    vec2 resolution;         // offset 40
    uint shader_toggle;      // offset 48
    uint state_flags;        // offset 52
    float time;              // offset 56
    float time_delta;        // offset 60
    int frame;               // offset 64
} launcher_u;

// launcher.glsl's helpers, under the prefix: the keyboard (binding 8, as
// there; iChannelN: keyboard is the same texture), key 0's toggle and pause.
layout(set = 0, binding = 8) uniform sampler2D launcher_keyboard;
bool launcher_key_down(int key) { return texelFetch(launcher_keyboard, ivec2(key, 0), 0).r > 0.5; }
bool launcher_key_pressed(int key) { return texelFetch(launcher_keyboard, ivec2(key, 1), 0).r > 0.5; }
bool launcher_key_toggled(int key) { return texelFetch(launcher_keyboard, ivec2(key, 2), 0).r > 0.5; }
bool launcher_shader_toggle() { return launcher_u.shader_toggle == 1u; }
bool launcher_is_paused() { return (launcher_u.state_flags % 10u) == 1u; }

#ifndef LAUNCHER_OWN_iChannel0
#ifdef LAUNCHER_CHANNEL0_CUBE
layout(set = 0, binding = 9) uniform samplerCube iChannel0;
#else
layout(set = 0, binding = 9) uniform sampler2D iChannel0;
#endif
#endif
#ifndef LAUNCHER_OWN_iChannel1
#ifdef LAUNCHER_CHANNEL1_CUBE
layout(set = 0, binding = 10) uniform samplerCube iChannel1;
#else
layout(set = 0, binding = 10) uniform sampler2D iChannel1;
#endif
#endif
#ifndef LAUNCHER_OWN_iChannel2
#ifdef LAUNCHER_CHANNEL2_CUBE
layout(set = 0, binding = 11) uniform samplerCube iChannel2;
#else
layout(set = 0, binding = 11) uniform sampler2D iChannel2;
#endif
#endif
#ifndef LAUNCHER_OWN_iChannel3
#ifdef LAUNCHER_CHANNEL3_CUBE
layout(set = 0, binding = 12) uniform samplerCube iChannel3;
#else
layout(set = 0, binding = 12) uniform sampler2D iChannel3;
#endif
#endif

#ifndef LAUNCHER_OWN_iResolution
vec3 iResolution;
#endif
#ifndef LAUNCHER_OWN_iTime
float iTime;
#endif
#ifndef LAUNCHER_OWN_iTimeDelta
float iTimeDelta;
#endif
#ifndef LAUNCHER_OWN_iFrame
int iFrame;
#endif
#ifndef LAUNCHER_OWN_iFrameRate
float iFrameRate;
#endif
#ifndef LAUNCHER_OWN_iDate
vec4 iDate;
#endif
#ifndef LAUNCHER_OWN_iMouse
vec4 iMouse;
#endif
#ifndef LAUNCHER_OWN_iChannelResolution
vec3 iChannelResolution[4];
#endif
#ifndef LAUNCHER_OWN_iChannelTime
float iChannelTime[4];
#endif
#ifndef LAUNCHER_OWN_iSampleRate
float iSampleRate;
#endif

layout(location = 0) out vec4 launcher_color;

void mainImage(out vec4 fragColor, in vec2 fragCoord);

void main()
{
#ifndef LAUNCHER_OWN_iResolution
    iResolution = vec3(launcher_u.resolution, 1.0);
#endif
#ifndef LAUNCHER_OWN_iTime
    iTime = launcher_u.time;
#endif
#ifndef LAUNCHER_OWN_iTimeDelta
    iTimeDelta = launcher_u.time_delta;
#endif
#ifndef LAUNCHER_OWN_iFrame
    iFrame = launcher_u.frame;
#endif
#ifndef LAUNCHER_OWN_iFrameRate
    iFrameRate = launcher_u.time_delta > 0.0 ? 1.0 / launcher_u.time_delta : 60.0;
#endif
#ifndef LAUNCHER_OWN_iDate
    // Shadertoy counts the month from 0.
    iDate = vec4(launcher_u.date.x, launcher_u.date.y - 1.0, launcher_u.date.z, launcher_u.date.w);
#endif
#ifndef LAUNCHER_OWN_iMouse
    // xy: the pointer while the left button is held, else the last press;
    // zw: the press, z < 0 once released, w > 0 only in the frame of the press.
    iMouse = vec4(launcher_u.mouse_left_down == 1u ? launcher_u.mouse.xy : abs(launcher_u.mouse.zw),
                  launcher_u.mouse.zw);
#endif
#ifndef LAUNCHER_OWN_iChannelResolution
#ifndef LAUNCHER_OWN_iChannel0
    iChannelResolution[0] = vec3(textureSize(iChannel0, 0), 1.0);
#else
    iChannelResolution[0] = vec3(0.0);
#endif
#ifndef LAUNCHER_OWN_iChannel1
    iChannelResolution[1] = vec3(textureSize(iChannel1, 0), 1.0);
#else
    iChannelResolution[1] = vec3(0.0);
#endif
#ifndef LAUNCHER_OWN_iChannel2
    iChannelResolution[2] = vec3(textureSize(iChannel2, 0), 1.0);
#else
    iChannelResolution[2] = vec3(0.0);
#endif
#ifndef LAUNCHER_OWN_iChannel3
    iChannelResolution[3] = vec3(textureSize(iChannel3, 0), 1.0);
#else
    iChannelResolution[3] = vec3(0.0);
#endif
#endif
#ifndef LAUNCHER_OWN_iChannelTime
    // Buffers and textures play along with the shader.
    iChannelTime = float[4](launcher_u.time, launcher_u.time, launcher_u.time, launcher_u.time);
#endif
#ifndef LAUNCHER_OWN_iSampleRate
    iSampleRate = 44100.0;
#endif

    vec4 launcher_c = vec4(0.0);
#ifdef LAUNCHER_IMAGE_PASS
    mainImage(launcher_c, vec2(gl_FragCoord.x, launcher_u.resolution.y - gl_FragCoord.y));
    // Shadertoy shows the image opaque.
    launcher_color = vec4(launcher_c.rgb, 1.0);
#else
    mainImage(launcher_c, gl_FragCoord.xy);
    launcher_color = launcher_c;
#endif
}

#endif
