#version 450
#extension GL_GOOGLE_include_directive : require
// Deliberately heavy: a few hundred rounds of arithmetic in every pixel, so
// that on one lavapipe thread a frame takes a good part of a second and key
// events pile up between two frames. (llvmpipe cuts loops off after 65535
// rounds, so the work is spread over the pixels.)
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main()
{
    uint h = uint(gl_FragCoord.x) ^ uint(u.frame);
    uint spins = 160u + u.shader_toggle;  // not a constant, so not folded
    for (uint i = 0u; i < spins; ++i)
        h = (h * 1664525u + 1013904223u) ^ (h >> 13);
    color = vec4(float(h & 255u));
}
