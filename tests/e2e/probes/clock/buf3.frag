#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF3: BUF2's output of this frame plus one.
layout(location = 0) out vec4 color;
void main() { color = texelFetch(iBuffer[2], ivec2(gl_FragCoord.xy), 0) + vec4(1.0); }
