// Buffer B: ink on the water. It drifts down the slopes of buffer A, fades
// slowly, and each drop brings a new colour.
// iChannel0: buf0
// iChannel1: buf1

vec3 hue(float h) { return clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0); }

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 px = 1.0 / iResolution.xy;
    vec2 uv = fragCoord * px;
    float hx = texture(iChannel0, uv + vec2(px.x, 0.0)).x - texture(iChannel0, uv - vec2(px.x, 0.0)).x;
    float hy = texture(iChannel0, uv + vec2(0.0, px.y)).x - texture(iChannel0, uv - vec2(0.0, px.y)).x;
    vec3 ink = texture(iChannel1, uv + 2.0 * px * vec2(hx, hy)).rgb * 0.996;
    float splash = clamp(texture(iChannel0, uv).x - 0.9, 0.0, 1.0);
    ink = mix(ink, hue(fract(iTime * 0.05)), splash);
    fragColor = vec4(iFrame < 2 ? vec3(0.0) : ink, 1.0);
}
