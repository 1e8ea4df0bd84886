#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Shows what the image pass receives, one 32-bit word per pixel (red is the
// low byte), counted from the top-left corner:
//   row 0, pixel i: word i of the push-constant block (0 to 16, in block
//                   order); pixel 17 the constant 0x5A3C1E0F;
//   row 1, pixel k: key k's keyboard texels as they are sampled: red the
//                   down row, green the pressed row, blue the toggled row;
//   row 2, pixel k: BUF0's count of frames with key k pressed (float bits);
//   row 3, pixel k: BUF0's count of frames with key k down (float bits);
//   row 4, pixel c: BUF0's counter c (float bits; see buf.frag).
// Every other pixel is a dark blue.
layout(location = 0) out vec4 color;

uint push_word(int i)
{
    switch (i) {
    case 0: return floatBitsToUint(u.mouse.x);
    case 1: return floatBitsToUint(u.mouse.y);
    case 2: return floatBitsToUint(u.mouse.z);
    case 3: return floatBitsToUint(u.mouse.w);
    case 4: return floatBitsToUint(u.date.x);
    case 5: return floatBitsToUint(u.date.y);
    case 6: return floatBitsToUint(u.date.z);
    case 7: return floatBitsToUint(u.date.w);
    case 8: return u.mouse_left_down;
    case 9: return u.mouse_right_down;
    case 10: return floatBitsToUint(u.iResolution.x);
    case 11: return floatBitsToUint(u.iResolution.y);
    case 12: return u.shader_toggle;
    case 13: return u.state_flags;
    case 14: return floatBitsToUint(u.time);
    case 15: return floatBitsToUint(u.time_delta);
    case 16: return uint(u.frame);
    }
    return 0x5A3C1E0Fu;
}

uint buf0_word(int column, int row)
{
    return floatBitsToUint(texelFetch(iBuffer[0], ivec2(column, row), 0).x);
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (p.y == 0 && p.x < 18)
        color = unpackUnorm4x8(push_word(p.x));
    else if (p.y == 1 && p.x < 256)
        color = vec4(texelFetch(iKeyboard, ivec2(p.x, 0), 0).r, texelFetch(iKeyboard, ivec2(p.x, 1), 0).r,
                     texelFetch(iKeyboard, ivec2(p.x, 2), 0).r, 1.0);
    else if ((p.y == 2 || p.y == 3) && p.x < 256)
        color = unpackUnorm4x8(buf0_word(p.x, p.y - 1));
    else if (p.y == 4 && p.x < 18)
        color = unpackUnorm4x8(buf0_word(p.x, 0));
    else
        color = vec4(0.0, 0.0, 0.3, 1.0);
}
