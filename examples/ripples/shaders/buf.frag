// Buffer A: a wave on a pond. x is the height now, y the height one step
// before; every frame takes one step of the wave equation. Drops fall on
// their own; the left mouse button drags a finger through the water.
// iChannel0: buf0

float hash(vec2 p) { return fract(sin(dot(p, vec2(41.3, 289.1))) * 43758.5453); }

float height(vec2 p)
{
    return texelFetch(iChannel0, ivec2(clamp(p, vec2(0.0), iResolution.xy - 1.0)), 0).x;
}

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec4 here = texelFetch(iChannel0, ivec2(fragCoord), 0);
    float sum = height(fragCoord + vec2(1.0, 0.0)) + height(fragCoord - vec2(1.0, 0.0)) +
                height(fragCoord + vec2(0.0, 1.0)) + height(fragCoord - vec2(0.0, 1.0));
    float next = (0.5 * sum - here.y) * 0.985;

    // A drop every few frames, somewhere new.
    float slot = floor(float(iFrame) / 9.0);
    vec2 drop = vec2(hash(vec2(slot, 1.0)), hash(vec2(slot, 7.0))) * iResolution.xy;
    if (mod(float(iFrame), 9.0) < 1.0 && distance(fragCoord, drop) < 4.0)
        next += 1.5;
    if (iMouse.z > 0.0 && distance(fragCoord, iMouse.xy) < 6.0)
        next -= 0.8;

    fragColor = vec4(iFrame < 2 ? 0.0 : next, iFrame < 2 ? 0.0 : here.x, 0.0, 1.0);
}
