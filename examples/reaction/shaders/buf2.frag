#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"

// BUF2: a glow that remembers where the catalyst was: its own previous frame
// decays while this frame's BUF1 brightness feeds it.
layout(location = 0) out vec4 glow;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 previous = texelFetch(iBuffer[2], p, 0).rgb;
    vec4 now = texelFetch(iBuffer[1], p, 0);
    float bright = smoothstep(0.3, 0.45, now.a);
    glow = vec4(max(previous * 0.96, now.rgb * bright), 1.0);
}
