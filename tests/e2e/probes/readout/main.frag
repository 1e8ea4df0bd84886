#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// A grid of 8 columns by 4 rows, row 0 at the top of the window. Each cell
// shows one value: either a 32-bit word packed into the pixel (red is the low
// byte) or a texel exactly as it was sampled.
//   row 0: shader_toggle, state_flags, time, frame, iResolution.x,
//          iResolution.y, presses of 0 counted by BUF0, presses of space
//          counted by BUF0
//   row 1: iChannel[0..3] at texel (0, 0), then iChannel[0..3] at their last
//          texel (width - 1, height - 1)
//   row 2: iChannel[0..3] size as width | height << 16, then four zero words
//   row 3: the constant word 0x5A3C1E0F
layout(location = 0) out vec4 color;

vec4 word(uint w) { return unpackUnorm4x8(w); }

vec4 texel(sampler2D s, bool last)
{
    ivec2 size = textureSize(s, 0);
    return texelFetch(s, last ? size - 1 : ivec2(0), 0);
}

uint packed_size(sampler2D s)
{
    ivec2 size = textureSize(s, 0);
    return uint(size.x) | (uint(size.y) << 16);
}

vec4 channel_texel(int i, bool last)
{
    switch (i) {
    case 0: return texel(iChannel[0], last);
    case 1: return texel(iChannel[1], last);
    case 2: return texel(iChannel[2], last);
    default: return texel(iChannel[3], last);
    }
}

uint channel_size(int i)
{
    switch (i) {
    case 0: return packed_size(iChannel[0]);
    case 1: return packed_size(iChannel[1]);
    case 2: return packed_size(iChannel[2]);
    default: return packed_size(iChannel[3]);
    }
}

void main()
{
    int column = clamp(int(gl_FragCoord.x * 8.0 / u.iResolution.x), 0, 7);
    int row = clamp(int(gl_FragCoord.y * 4.0 / u.iResolution.y), 0, 3);
    vec4 counts = texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0);
    if (row == 0) {
        switch (column) {
        case 0: color = word(u.shader_toggle); break;
        case 1: color = word(u.state_flags); break;
        case 2: color = word(floatBitsToUint(u.time)); break;
        case 3: color = word(uint(u.frame)); break;
        case 4: color = word(floatBitsToUint(u.iResolution.x)); break;
        case 5: color = word(floatBitsToUint(u.iResolution.y)); break;
        case 6: color = word(uint(counts.r)); break;
        default: color = word(uint(counts.g)); break;
        }
    } else if (row == 1) {
        color = channel_texel(column % 4, column >= 4);
    } else if (row == 2) {
        color = column < 4 ? word(channel_size(column)) : vec4(0.0);
    } else {
        color = word(0x5A3C1E0Fu);
    }
}
