#version 450
#extension GL_GOOGLE_include_directive : require
// A pass of about two seconds of work, longer than the launcher's
// one-second wait steps. The test runs lavapipe on one thread, so that the
// time does not depend on the number of cores. (One long loop in a single
// pixel will not do: llvmpipe cuts every loop off after 65535 rounds.)
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main()
{
    uint h = uint(u.frame);
    uint spins = 5000u + u.shader_toggle;  // not a constant, so not folded
    for (uint i = 0u; i < spins; ++i)
        h = (h * 1664525u + 1013904223u) ^ (h >> 13);
    color = vec4(float(h & 255u));
}
