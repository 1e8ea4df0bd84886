#version 450
// The cheapest pass there is: one constant colour.
layout(location = 0) out vec4 color;
void main() { color = vec4(0.2, 0.4, 0.6, 1.0); }
