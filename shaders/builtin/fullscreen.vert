#version 450
// The vertex shader of every pass whose folder brings none: the full-screen
// triangle as the vertex buffer holds it.
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
