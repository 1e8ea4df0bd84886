#version 450
#extension GL_GOOGLE_include_directive : require
// BUF0: x = this frame's number, y = x of its own previous output.
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main()
{
    vec4 previous = texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0);
    color = vec4(float(u.frame), previous.x, 0.0, 1.0);
}
