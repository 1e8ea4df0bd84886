#version 450
// The probe colour, with the left half of the target discarded.
layout(location = 0) out vec4 color;
void main()
{
    if (gl_FragCoord.x < 8.0)
        discard;
    color = vec4(1.0, 0.5, 0.25, 1.0);
}
