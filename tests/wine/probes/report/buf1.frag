#version 450
#extension GL_GOOGLE_include_directive : require
// BUF1: a copy of BUF0's output of this frame.
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main() { color = texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0); }
