#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Row 0, pixel i (i < 17): word i of the push-constant block, red the low
// byte. In the rest of the top-left corner a mix of all four buffers, the
// textures and the keys; elsewhere a plain gradient, which is cheap to draw.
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
    }
    return uint(u.frame);
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (p.y == 0 && p.x < 17) {
        color = unpackUnorm4x8(push_word(p.x));
        return;
    }
    vec2 uv = gl_FragCoord.xy / u.iResolution;
    if (p.x >= 64 || p.y >= 64) {
        color = vec4(uv, 0.25, 1.0);
        return;
    }
    vec4 buffers = texelFetch(iBuffer[0], p, 0) + texelFetch(iBuffer[1], p, 0) + texelFetch(iBuffer[2], p, 0) +
                   texelFetch(iBuffer[3], p, 0);
    vec4 files = texture(iChannel[0], uv) + texelFetch(iChannel[1], p % 200, 0) +
                 texelFetch(iChannel[2], ivec2(0), 0) + texelFetch(iChannel[3], ivec2(0), 0);
    float keys = texelFetch(iKeyboard, ivec2(KEY_A, 0), 0).r + (u.shader_toggle == 1u ? 0.5 : 0.0);
    color = vec4(fract(0.25 * buffers.rgb + 0.5 * files.rgb + keys), 1.0);
}
