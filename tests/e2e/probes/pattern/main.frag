#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// A picture that names each pixel, built from what BUF3 passed on: red x mod
// 256, green y mod 256 (y from the top), blue x / 256 + 16 * (y / 256),
// alpha 203 when the chain BUF0 -> BUF3 delivered this pixel's coordinates
// and this frame's number, else 7.
layout(location = 0) out vec4 color;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 v = texelFetch(iBuffer[3], p, 0);
    ivec2 q = ivec2(v.xy);
    bool chained = v.xy == vec2(p) && v.z == 3.0 && v.w == float(u.frame);
    uvec4 bytes = uvec4(q.x & 255, q.y & 255, (q.x >> 8) + 16 * (q.y >> 8), chained ? 203 : 7);
    color = vec4(bytes) / 255.0;
}
