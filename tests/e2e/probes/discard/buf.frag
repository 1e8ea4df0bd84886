#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// BUF0 discards half its pixels, a checkerboard whose phase flips every
// second frame, and writes (frame + 1, 1, 2, 3) at the others. Its two
// images take turns, so a pixel discarded now was written into the same
// image two frames ago: it reads zero only when the pass clears its target.
layout(location = 0) out vec4 color;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (((p.x + p.y + (u.frame >> 1)) & 1) == 1)
        discard;
    color = vec4(float(u.frame) + 1.0, 1.0, 2.0, 3.0);
}
