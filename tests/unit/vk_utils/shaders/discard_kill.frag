#version 450
// discard: OpKill.
layout(location = 0) out vec4 color;
void main()
{
    if (gl_FragCoord.x < 8.0)
        discard;
    color = vec4(1.0);
}
