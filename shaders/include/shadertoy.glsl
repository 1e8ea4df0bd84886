// Shadertoy's names on top of launcher.glsl. The launcher puts this header in
// front of every GLSL source that defines mainImage and no main, after
// "#version 450" and the iChannel0..iChannel3 macros that the source's
// channel directives ask for; such a source is written as on Shadertoy:
//
//     void mainImage(out vec4 fragColor, in vec2 fragCoord) { ... }
//
// fragCoord counts from the bottom-left corner, as on Shadertoy. In the
// image pass that is the window's bottom-left; a buffer pass stores the
// pixel at fragCoord in row fragCoord.y of its image, so that every image
// (file textures and buffers) has its bottom row first and reads upright
// with texture(iChannelN, fragCoord / iResolution.xy).
#ifndef SHADERTOY_GLSL
#define SHADERTOY_GLSL

#include "launcher.glsl"

// xy: the pointer while the left button is held, else the last press;
// zw: the press, z < 0 once released, w > 0 only in the frame of the press.
vec4 shadertoy_mouse()
{
    vec2 xy = u.mouse_left_down == 1u ? u.mouse.xy : abs(u.mouse.zw);
    return vec4(xy, u.mouse.zw);
}

layout(location = 0) out vec4 shadertoy_color;

void mainImage(out vec4 fragColor, in vec2 fragCoord);

void main()
{
    vec4 color = vec4(0.0);
#ifdef SHADERTOY_IMAGE_PASS
    mainImage(color, vec2(gl_FragCoord.x, u.iResolution.y - gl_FragCoord.y));
    // Shadertoy shows the image opaque.
    shadertoy_color = vec4(color.rgb, 1.0);
#else
    mainImage(color, gl_FragCoord.xy);
    shadertoy_color = color;
#endif
}

// Shadertoy's names. They come after everything above, since launcher.glsl's
// own block has a member named iResolution.
#define iResolution vec3(u.iResolution, 1.0)
#define iTime u.time
#define iTimeDelta u.time_delta
#define iFrame u.frame
#define iFrameRate (u.time_delta > 0.0 ? 1.0 / u.time_delta : 60.0)
// Shadertoy counts the month from 0.
#define iDate vec4(u.date.x, u.date.y - 1.0, u.date.z, u.date.w)
#define iMouse shadertoy_mouse()

// Without a directive, iChannelN is the file textures/N+1.png.
#ifndef iChannel0
#define iChannel0 iChannel[0]
#endif
#ifndef iChannel1
#define iChannel1 iChannel[1]
#endif
#ifndef iChannel2
#define iChannel2 iChannel[2]
#endif
#ifndef iChannel3
#define iChannel3 iChannel[3]
#endif
#define iChannelResolution                                                              \
    vec3[4](vec3(textureSize(iChannel0, 0), 1.0), vec3(textureSize(iChannel1, 0), 1.0), \
            vec3(textureSize(iChannel2, 0), 1.0), vec3(textureSize(iChannel3, 0), 1.0))

#endif
