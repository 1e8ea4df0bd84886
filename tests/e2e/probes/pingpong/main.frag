#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Packs the buffer passes' records into the top row, one float per pixel
// (its bits, red the low byte): pixel 2 * (5 * n + c) + i is component i
// (0 frame, 1 pass) of BUFn's texel (c, 0) as this pass samples iBuffer[n].
// c = 0 is BUFn's own signature, c = 1 + m what BUFn saw of buffer m.
// Pixel 40 is this frame's number. The rest is black.
layout(location = 0) out vec4 color;

vec2 record(int n, int c)
{
    switch (n) {
    case 0: return texelFetch(iBuffer[0], ivec2(c, 0), 0).xy;
    case 1: return texelFetch(iBuffer[1], ivec2(c, 0), 0).xy;
    case 2: return texelFetch(iBuffer[2], ivec2(c, 0), 0).xy;
    }
    return texelFetch(iBuffer[3], ivec2(c, 0), 0).xy;
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (p.y == 0 && p.x < 40) {
        int entry = p.x / 2;
        vec2 r = record(entry / 5, entry % 5);
        color = unpackUnorm4x8(floatBitsToUint((p.x % 2) == 0 ? r.x : r.y));
    } else if (p == ivec2(40, 0)) {
        color = unpackUnorm4x8(uint(u.frame));
    } else {
        color = vec4(0.0, 0.0, 0.0, 1.0);
    }
}
