#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF0 counts, for every key k, the frames in which it was pressed (row 0,
// texel k) and down (row 1, texel k), carried from frame to frame through its
// own previous output. The buffers start at zero.
layout(location = 0) out vec4 color;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float v = texelFetch(iBuffer[0], p, 0).x;
    if (p.y == 0 && p.x < 256)
        v += key_pressed(p.x) ? 1.0 : 0.0;
    else if (p.y == 1 && p.x < 256)
        v += key_down(p.x) ? 1.0 : 0.0;
    color = vec4(v, 0.0, 0.0, 1.0);
}
