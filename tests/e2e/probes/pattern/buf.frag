#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Every texel gets its own coordinates and this frame's number:
// (x, y, 0, frame). BUF1 to BUF3 each add one to z.
layout(location = 0) out vec4 color;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    color = vec4(float(p.x), float(p.y), 0.0, float(u.frame));
}
