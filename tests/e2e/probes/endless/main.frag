#version 450
#extension GL_GOOGLE_include_directive : require
// Pure red everywhere, with the frame size in the first pixel for sanity.
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main() { color = vec4(1.0, 0.0, 0.0, 1.0); }
