#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Shows the four file textures as the image pass samples them, counted
// from the top-left pixel:
//   row 0, pixels 4i to 4i + 3: iChannel[i]'s width, height and mip level
//          count (words, red the low byte), then its texel (0, 0) as sampled;
//   row 0, pixel 16 + i: iChannel[i]'s texel (0, 0) of its last mip level;
//   row 1 + i, pixel x: iChannel[i]'s texel (x mod width, x / width) of
//          level 0, while x < width * height; black after that.
// Every other pixel is black.
layout(location = 0) out vec4 color;

ivec2 size_of(int i)
{
    switch (i) {
    case 0: return textureSize(iChannel[0], 0);
    case 1: return textureSize(iChannel[1], 0);
    case 2: return textureSize(iChannel[2], 0);
    }
    return textureSize(iChannel[3], 0);
}

int levels_of(int i)
{
    switch (i) {
    case 0: return textureQueryLevels(iChannel[0]);
    case 1: return textureQueryLevels(iChannel[1]);
    case 2: return textureQueryLevels(iChannel[2]);
    }
    return textureQueryLevels(iChannel[3]);
}

vec4 fetch(int i, ivec2 at, int level)
{
    switch (i) {
    case 0: return texelFetch(iChannel[0], at, level);
    case 1: return texelFetch(iChannel[1], at, level);
    case 2: return texelFetch(iChannel[2], at, level);
    }
    return texelFetch(iChannel[3], at, level);
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    color = vec4(0.0, 0.0, 0.0, 1.0);
    if (p.y == 0 && p.x < 16) {
        int i = p.x / 4;
        int field = p.x % 4;
        if (field == 0)
            color = unpackUnorm4x8(uint(size_of(i).x));
        else if (field == 1)
            color = unpackUnorm4x8(uint(size_of(i).y));
        else if (field == 2)
            color = unpackUnorm4x8(uint(levels_of(i)));
        else
            color = fetch(i, ivec2(0), 0);
    } else if (p.y == 0 && p.x < 20) {
        int i = p.x - 16;
        color = fetch(i, ivec2(0), levels_of(i) - 1);
    } else if (p.y >= 1 && p.y <= 4) {
        int i = p.y - 1;
        ivec2 size = size_of(i);
        if (p.x < size.x * size.y)
            color = fetch(i, ivec2(p.x % size.x, p.x / size.x), 0);
    }
}
