#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"

// BUF1: colours this frame's simulation from BUF0 and lights it as a relief.
layout(location = 0) out vec4 color;

float height_at(ivec2 p) { return texelFetch(iBuffer[0], clamp(p, ivec2(0), ivec2(u.iResolution) - 1), 0).g; }

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float h = height_at(p);
    vec3 normal = normalize(vec3(h - height_at(p + ivec2(1, 0)), height_at(p + ivec2(0, 1)) - h, 0.04));
    vec3 light = normalize(vec3(cos(u.time * 0.3), sin(u.time * 0.3), 1.2));
    float shade = 0.35 + 0.65 * max(dot(normal, light), 0.0);
    vec3 low = vec3(0.02, 0.05, 0.12), mid = vec3(0.1, 0.55, 0.75), high = vec3(1.0, 0.85, 0.45);
    vec3 base = mix(mix(low, mid, smoothstep(0.05, 0.25, h)), high, smoothstep(0.25, 0.45, h));
    color = vec4(base * shade, h);
}
