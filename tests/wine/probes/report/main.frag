#version 450
#extension GL_GOOGLE_include_directive : require
// Reports what the program hands to the shaders as raw pixels, read back
// from a screenshot (y counted from the top):
//   row 0: one 32-bit word per pixel, red the low byte: 0 width, 1 height
//          (float), 2 frame (int), 3 state flags, 4 shader toggle (uint),
//          5 time, 6..9 mouse x, y, z, w (float), 10 left, 11 right button
//          (uint), 12 BUF0.x, 13 BUF0.y, 14 BUF1.x, 15 BUF2.x, 16 BUF3.x,
//          17 BUF3.y (float), 20 year (float); then as colours: 18 texel
//          (0, 0) and 19 texel (0, 1) of textures/1.png.
//   row 1: pixel k = the keyboard texels of key k: red down, green pressed,
//          blue toggled.
//   every other pixel: (64, 128, 191, 255).
#include "launcher.glsl"
layout(location = 0) out vec4 color;

vec4 word(uint w)
{
    return vec4(float(w & 255u), float((w >> 8) & 255u), float((w >> 16) & 255u), float(w >> 24)) / 255.0;
}

vec4 word(float f) { return word(floatBitsToUint(f)); }
vec4 word(int i) { return word(uint(i)); }

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    color = vec4(0.25, 0.5, 0.75, 1.0);
    if (p.y == 0) {
        vec4 buf0 = texelFetch(iBuffer[0], p, 0);
        vec4 buf3 = texelFetch(iBuffer[3], p, 0);
        switch (p.x) {
        case 0: color = word(u.iResolution.x); break;
        case 1: color = word(u.iResolution.y); break;
        case 2: color = word(u.frame); break;
        case 3: color = word(u.state_flags); break;
        case 4: color = word(u.shader_toggle); break;
        case 5: color = word(u.time); break;
        case 6: color = word(u.mouse.x); break;
        case 7: color = word(u.mouse.y); break;
        case 8: color = word(u.mouse.z); break;
        case 9: color = word(u.mouse.w); break;
        case 10: color = word(u.mouse_left_down); break;
        case 11: color = word(u.mouse_right_down); break;
        case 12: color = word(buf0.x); break;
        case 13: color = word(buf0.y); break;
        case 14: color = word(texelFetch(iBuffer[1], p, 0).x); break;
        case 15: color = word(texelFetch(iBuffer[2], p, 0).x); break;
        case 16: color = word(buf3.x); break;
        case 17: color = word(buf3.y); break;
        case 18: color = texelFetch(iChannel[0], ivec2(0, 0), 0); break;
        case 19: color = texelFetch(iChannel[0], ivec2(0, 1), 0); break;
        case 20: color = word(u.date.x); break;
        default: break;
        }
    } else if (p.y == 1 && p.x < 256) {
        color = vec4(texelFetch(iKeyboard, ivec2(p.x, 0), 0).r, texelFetch(iKeyboard, ivec2(p.x, 1), 0).r,
                     texelFetch(iKeyboard, ivec2(p.x, 2), 0).r, 1.0);
    }
}
