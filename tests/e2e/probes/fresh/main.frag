#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Green where the counting buffer pass that this column checks (x mod 4) has
// counted exactly the frames since it started, red elsewhere: a pass that
// did not start from zero has counted on from leftover contents.
layout(location = 0) out vec4 color;

vec4 counted(int m, ivec2 p)
{
    switch (m) {
    case 0: return texelFetch(iBuffer[0], p, 0);
    case 1: return texelFetch(iBuffer[1], p, 0);
    case 2: return texelFetch(iBuffer[2], p, 0);
    }
    return texelFetch(iBuffer[3], p, 0);
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = counted(p.x % 4, p);
    bool exact = c.y >= 1.0 && c.x == float(u.frame) + 2.0 - c.y;
    color = exact ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);
}
