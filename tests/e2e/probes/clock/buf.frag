#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF0 counts the frames it has drawn: its own previous output plus one.
layout(location = 0) out vec4 color;
void main() { color = texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0) + vec4(1.0); }
