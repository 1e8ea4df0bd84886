#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Green where BUF0 holds zero at the pixels it discarded in this frame and
// its value at the others, and BUF1 has found it so in every frame since it
// started; red elsewhere. The image pass discards too, in the bottom 16 rows
// one column of every pair, and that must come out as zero. Which one flips
// every frame in pairs 0, 2, 4 ... and every second frame in pairs 1, 3, 5
// ...: a swapchain image used again one, two or three frames later finds
// written pixels where it now discards.
layout(location = 0) out vec4 color;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    int pair = p.x >> 1;
    if (p.y >= int(u.iResolution.y) - 16 && ((p.x + (u.frame >> (pair & 1))) & 1) == 1)
        discard;
    bool discarded = ((p.x + p.y + (u.frame >> 1)) & 1) == 1;
    vec4 expected = discarded ? vec4(0.0) : vec4(float(u.frame) + 1.0, 1.0, 2.0, 3.0);
    vec4 counts = texelFetch(iBuffer[1], p, 0);
    bool every_frame = counts.y >= 1.0 && counts.z == float(u.frame) + 2.0 - counts.y;
    bool right = texelFetch(iBuffer[0], p, 0) == expected && counts.x == 0.0 && every_frame;
    color = right ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);
}
