#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF2 signs its output: texel (0, 0) holds (frame, 2). Texels (1 + m, 0)
// hold the signature it found in iBuffer[m] at (0, 0), that is which pass
// and which frame it was given. Everything else is 0.
layout(location = 0) out vec4 color;
const int PASS = 2;

vec2 signature(int m)
{
    switch (m) {
    case 0: return texelFetch(iBuffer[0], ivec2(0), 0).xy;
    case 1: return texelFetch(iBuffer[1], ivec2(0), 0).xy;
    case 2: return texelFetch(iBuffer[2], ivec2(0), 0).xy;
    }
    return texelFetch(iBuffer[3], ivec2(0), 0).xy;
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (p == ivec2(0, 0))
        color = vec4(float(u.frame), float(PASS), 0.0, 1.0);
    else if (p.y == 0 && p.x <= 4)
        color = vec4(signature(p.x - 1), 0.0, 1.0);
    else
        color = vec4(0.0);
}
