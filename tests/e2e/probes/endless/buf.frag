#version 450
#extension GL_GOOGLE_include_directive : require
// A pass that never ends in practice: every pixel runs 65535 x 65535 rounds
// (llvmpipe cuts a single loop off after 65535 rounds, so two are nested).
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main()
{
    uint h = uint(u.frame);
    uint spins = 65535u - u.shader_toggle;  // not a constant, so not folded
    for (uint i = 0u; i < spins; ++i)
        for (uint j = 0u; j < spins; ++j)
            h = (h * 1664525u + 1013904223u) ^ (h >> 13);
    color = vec4(float(h & 255u));
}
