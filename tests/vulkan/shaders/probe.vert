#version 450
// Passes one three-float attribute through as the clip-space position.
layout(location = 0) in vec3 position;

void main()
{
    gl_Position = vec4(position, 1.0);
}
