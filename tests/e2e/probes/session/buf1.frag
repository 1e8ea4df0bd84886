#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Reads all four buffers and the keyboard and mixes a little of each with
// the time and the pointer, so that every buffer is in use in every pass;
// the image pass reads the four textures. Kept cheap: lavapipe runs both
// sides of a branch, and a texture read in each of the four passes makes a
// 1280 x 720 frame twice as slow on a small machine.
layout(location = 0) out vec4 color;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 uv = gl_FragCoord.xy / u.iResolution;
    if (p.x >= 64 || p.y >= 64) {
        color = vec4(uv, 0.5, 1.0);
        return;
    }
    vec4 buffers = texelFetch(iBuffer[0], p, 0) + texelFetch(iBuffer[1], p, 0) + texelFetch(iBuffer[2], p, 0) +
                   texelFetch(iBuffer[3], p, 0);
    float keys = texelFetch(iKeyboard, ivec2(p.x % 256, p.y % 3), 0).r;
    float near = 1.0 / (1.0 + distance(gl_FragCoord.xy, u.mouse.xy));
    color = fract(0.7 * buffers + vec4(keys, near, u.time + float(1), 1.0));
}
