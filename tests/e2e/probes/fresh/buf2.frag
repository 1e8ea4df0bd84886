#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF2 counts the frames since its images were made: every texel holds
// (frames counted, 1 + the frame it started at), read back from its own
// previous output, which is all zero in the first frame after a set-up.
layout(location = 0) out vec4 color;

void main()
{
    vec4 previous = texelFetch(iBuffer[2], ivec2(gl_FragCoord.xy), 0);
    float started = previous.y == 0.0 ? float(u.frame) + 1.0 : previous.y;
    color = vec4(previous.x + 1.0, started, 0.0, 1.0);
}
