// The pond: buffer A's slopes light the surface and bend the view of the
// ink in buffer B below it. Pasted into Shadertoy with Buffer A and B set
// up the same way, it draws the same.
// iChannel0: buf0
// iChannel1: buf1

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 px = 1.0 / iResolution.xy;
    vec2 uv = fragCoord * px;
    float hx = texture(iChannel0, uv + vec2(px.x, 0.0)).x - texture(iChannel0, uv - vec2(px.x, 0.0)).x;
    float hy = texture(iChannel0, uv + vec2(0.0, px.y)).x - texture(iChannel0, uv - vec2(0.0, px.y)).x;
    vec3 normal = normalize(vec3(-hx, -hy, 0.6));
    vec3 light = normalize(vec3(-0.4, 0.6, 1.0));
    vec3 ink = texture(iChannel1, uv + 6.0 * px * normal.xy).rgb;
    vec3 water = mix(vec3(0.02, 0.08, 0.12), vec3(0.05, 0.2, 0.25), uv.y);
    float shine = pow(max(dot(reflect(-light, normal), vec3(0.0, 0.0, 1.0)), 0.0), 40.0);
    fragColor = vec4(water + 0.8 * ink + shine * 0.7, 1.0);
}
