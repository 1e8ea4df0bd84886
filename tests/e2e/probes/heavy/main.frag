#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Shows, from the top-left corner:
//   row 0, pixel k: key k's keyboard texels as sampled: red the down row,
//                   green the pressed row, blue the toggled row;
//   row 1, pixel k: BUF0's counts for key k as bytes: red the frames with the
//                   key pressed, green those with it down (up to 255).
// Bytes rather than float bits, so that a capture of the window, which has
// no alpha, reads them too. Pixels 256 to 259 of rows 0 and 1 are cyan, the
// mark of a drawn frame; every other pixel shows the heavy pass's output.
layout(location = 0) out vec4 color;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (p.y == 0 && p.x < 256)
        color = vec4(texelFetch(iKeyboard, ivec2(p.x, 0), 0).r, texelFetch(iKeyboard, ivec2(p.x, 1), 0).r,
                     texelFetch(iKeyboard, ivec2(p.x, 2), 0).r, 1.0);
    else if (p.y == 1 && p.x < 256)
        color = vec4(min(texelFetch(iBuffer[0], ivec2(p.x, 0), 0).x, 255.0) / 255.0,
                     min(texelFetch(iBuffer[0], ivec2(p.x, 1), 0).x, 255.0) / 255.0, 0.0, 1.0);
    else if (p.y < 2 && p.x < 260)
        color = vec4(0.0, 1.0, 1.0, 1.0);
    else
        color = vec4(texelFetch(iBuffer[1], p, 0).rgb / 255.0, 1.0);
}
