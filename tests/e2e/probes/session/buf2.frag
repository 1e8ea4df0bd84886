#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Reads from every image a pass can see (the four textures, the four
// buffers, the keyboard) and mixes a little of each with the time and the
// pointer, so that each of them is in use in every pass. Kept cheap: lavapipe
// compiles each shader while the first frames wait for it, and only the
// top-left corner does the reading.
layout(location = 0) out vec4 color;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 uv = gl_FragCoord.xy / u.iResolution;
    if (p.x >= 64 || p.y >= 64) {
        color = vec4(uv, 0.5, 1.0);
        return;
    }
    vec4 files = texture(iChannel[1], uv) + texelFetch(iChannel[0], p % 32, 0) + texelFetch(iChannel[2], ivec2(0), 0) +
                 texelFetch(iChannel[3], ivec2(0), 0);
    vec4 buffers = texelFetch(iBuffer[0], p, 0) + texelFetch(iBuffer[1], p, 0) + texelFetch(iBuffer[2], p, 0) +
                   texelFetch(iBuffer[3], p, 0);
    float keys = texelFetch(iKeyboard, ivec2(p.x % 256, p.y % 3), 0).r;
    float near = 1.0 / (1.0 + distance(gl_FragCoord.xy, u.mouse.xy));
    color = fract(0.25 * files + 0.7 * buffers + vec4(keys, near, u.time + float(2), 1.0));
}
