#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF2's texel of this frame at the same place, with z raised by one.
layout(location = 0) out vec4 color;
void main()
{
    color = texelFetch(iBuffer[2], ivec2(gl_FragCoord.xy), 0) + vec4(0.0, 0.0, 1.0, 0.0);
}
