#version 450
// Writing the sample mask can drop the only sample of a pixel.
layout(location = 0) out vec4 color;
void main()
{
    gl_SampleMask[0] = gl_FragCoord.x < 8.0 ? 0 : -1;
    color = vec4(1.0);
}
