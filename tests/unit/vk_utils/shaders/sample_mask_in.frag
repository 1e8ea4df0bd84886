#version 450
// Reading the incoming sample mask drops nothing.
layout(location = 0) out vec4 color;
void main() { color = vec4(float(gl_SampleMaskIn[0])); }
