#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// A grid of 8 columns by 2 rows, row 0 at the top. Each cell shows one
// 24-bit value in red (low byte), green and blue; alpha is 1, so the value
// survives an opaque picture.
//   row 0: iResolution.x, iResolution.y, frame, the low and the high 16 bits
//          of time, the low and the high 16 bits of time_delta, mouse x | y << 12
//   row 1: BUF0 to BUF3 at this pixel (each counts one more than the one
//          before it: BUF0 = frames drawn), state_flags, three zeros
layout(location = 0) out vec4 color;

vec4 word(uint w) { return vec4(uvec3(w, w >> 8, w >> 16) & 255u, 255.0) / 255.0; }
uint low(float f) { return floatBitsToUint(f) & 0xFFFFu; }
uint high(float f) { return floatBitsToUint(f) >> 16; }
uint count(vec4 texel) { return uint(texel.r); }

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    int column = clamp(int(gl_FragCoord.x * 8.0 / u.iResolution.x), 0, 7);
    int row = clamp(int(gl_FragCoord.y * 2.0 / u.iResolution.y), 0, 1);
    uint w = 0u;
    if (row == 0) {
        switch (column) {
        case 0: w = uint(u.iResolution.x); break;
        case 1: w = uint(u.iResolution.y); break;
        case 2: w = uint(u.frame); break;
        case 3: w = low(u.time); break;
        case 4: w = high(u.time); break;
        case 5: w = low(u.time_delta); break;
        case 6: w = high(u.time_delta); break;
        default: w = (uint(u.mouse.x) & 0xFFFu) | ((uint(u.mouse.y) & 0xFFFu) << 12); break;
        }
    } else {
        switch (column) {
        case 0: w = count(texelFetch(iBuffer[0], p, 0)); break;
        case 1: w = count(texelFetch(iBuffer[1], p, 0)); break;
        case 2: w = count(texelFetch(iBuffer[2], p, 0)); break;
        case 3: w = count(texelFetch(iBuffer[3], p, 0)); break;
        case 4: w = u.state_flags; break;
        default: w = 0u; break;
        }
    }
    color = word(w);
}
