#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF1 checks BUF0's output of this frame, the same image the image pass
// reads, and keeps in its own output per pixel: x the frames in which BUF0
// held the wrong value there, y 1 + the frame it started at (its images
// start at zero), z the frames checked.
layout(location = 0) out vec4 color;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    bool discarded = ((p.x + p.y + (u.frame >> 1)) & 1) == 1;
    vec4 expected = discarded ? vec4(0.0) : vec4(float(u.frame) + 1.0, 1.0, 2.0, 3.0);
    vec4 previous = texelFetch(iBuffer[1], p, 0);
    bool wrong = texelFetch(iBuffer[0], p, 0) != expected;
    float started = previous.y == 0.0 ? float(u.frame) + 1.0 : previous.y;
    color = vec4(previous.x + (wrong ? 1.0 : 0.0), started, previous.z + 1.0, 1.0);
}
