#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"

// BUF0: a Gray-Scott reaction-diffusion simulation that feeds back into
// itself. r is the substrate, g the catalyst. The left mouse button drops
// catalyst, R starts over, and the toggle of key 0 switches the pattern.
layout(location = 0) out vec4 state;

const int KEY_R = 82;

float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

vec2 at(ivec2 p)
{
    return texelFetch(iBuffer[0], clamp(p, ivec2(0), ivec2(u.iResolution) - 1), 0).rg;
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 pixel = pixel_coord();
    if (u.frame < 2 || key_pressed(KEY_R)) {
        // Seed: catalyst in a ring and a scatter of small spots.
        float d = length(pixel - 0.5 * u.iResolution);
        float ring = step(abs(d - 0.18 * u.iResolution.y), 6.0);
        float spots = step(0.9985, hash(floor(pixel / 6.0)));
        state = vec4(1.0, max(ring, spots), 0.0, 1.0);
        return;
    }

    vec2 c = at(p);
    vec2 lap = 0.25 * (at(p + ivec2(1, 0)) + at(p - ivec2(1, 0)) + at(p + ivec2(0, 1)) + at(p - ivec2(0, 1))) - c;
    float feed = u.shader_toggle == 1u ? 0.0545 : 0.037;
    float kill = u.shader_toggle == 1u ? 0.062 : 0.06;
    float reaction = c.r * c.g * c.g;
    vec2 next = c + vec2(1.0 * lap.r - reaction + feed * (1.0 - c.r), 0.5 * lap.g + reaction - (feed + kill) * c.g);

    if (u.mouse_left_down == 1u && distance(pixel, u.mouse.xy) < 12.0)
        next.g = 0.9;
    // The first texture seeds catalyst where it is bright, slowly.
    float seed = texelFetch(iChannel[0], p % 256, 0).g;
    next.g += 0.0005 * step(0.97, seed);

    state = vec4(clamp(next, 0.0, 1.0), 0.0, 1.0);
}
