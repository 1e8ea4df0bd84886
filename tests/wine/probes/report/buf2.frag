#version 450
#extension GL_GOOGLE_include_directive : require
// BUF2: a copy of BUF3's output of the previous frame.
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main() { color = texelFetch(iBuffer[3], ivec2(gl_FragCoord.xy), 0); }
