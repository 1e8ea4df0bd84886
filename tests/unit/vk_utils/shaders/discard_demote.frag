#version 450
#extension GL_EXT_demote_to_helper_invocation : require
// demote: OpDemoteToHelperInvocation.
layout(location = 0) out vec4 color;
void main()
{
    if (gl_FragCoord.x < 8.0)
        demote;
    color = vec4(1.0);
}
