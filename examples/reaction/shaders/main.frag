#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"

// The picture: the lit simulation, its glow, the texture as a faint
// watercolour paper, and a row of lamps for the keys that are down.
layout(location = 0) out vec4 color;

void main()
{
    vec2 uv = gl_FragCoord.xy / u.iResolution;
    vec3 surface = texture(iBuffer[1], uv).rgb;
    vec3 glow = texture(iBuffer[3], uv).rgb;
    vec3 paper = texture(iChannel[0], uv * vec2(u.iResolution.x / u.iResolution.y, 1.0) * 1.5).rgb;
    vec3 c = surface + 0.8 * glow;
    c = c * mix(vec3(1.0), paper, 0.18) + 0.07 * paper;

    // A ring around the pointer; filled while the left button is held.
    float d = distance(pixel_coord(), u.mouse.xy);
    float ring = u.mouse_left_down == 1u ? step(d, 12.0) * 0.35 : smoothstep(1.5, 0.0, abs(d - 12.0)) * 0.6;
    c += vec3(ring);

    // Lamps along the bottom edge for space, 0, 1 and the arrows.
    const int keys[7] = int[7](KEY_SPACE, KEY_0, KEY_0 + 1, KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_DOWN);
    vec2 pixel = pixel_coord();
    for (int i = 0; i < 7; ++i) {
        vec2 centre = vec2(24.0 + 28.0 * float(i), 20.0);
        if (distance(pixel, centre) < 9.0)
            c = key_down(keys[i]) ? vec3(1.0, 0.3, 0.2) : (key_toggled(keys[i]) ? vec3(0.9, 0.8, 0.3) : vec3(0.15));
    }
    if (is_paused() && pixel.y > u.iResolution.y - 6.0)
        c = vec3(0.9, 0.2, 0.2);

    color = vec4(c, 1.0);
}
