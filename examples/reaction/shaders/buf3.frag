#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"

// BUF3: a cheap blur of this frame's glow from BUF2.
layout(location = 0) out vec4 blurred;

void main()
{
    // Four bilinear taps on a diamond, each averaging four texels.
    vec2 uv = gl_FragCoord.xy / u.iResolution;
    vec2 d = 5.5 / u.iResolution;
    vec3 sum = texture(iBuffer[2], uv + vec2(d.x, d.y)).rgb + texture(iBuffer[2], uv + vec2(-d.x, d.y)).rgb +
               texture(iBuffer[2], uv + vec2(d.x, -d.y)).rgb + texture(iBuffer[2], uv - d).rgb;
    blurred = vec4(sum * 0.25, 1.0);
}
