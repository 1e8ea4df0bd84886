#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// Counts the frames in which the keys 0 (red) and space (green) were newly
// pressed: each frame adds to what this pass drew the frame before.
layout(location = 0) out vec4 color;
void main()
{
    vec4 previous = u.frame == 0 ? vec4(0.0) : texelFetch(iBuffer[0], ivec2(gl_FragCoord.xy), 0);
    color = previous + vec4(key_pressed(KEY_0) ? 1.0 : 0.0, key_pressed(KEY_SPACE) ? 1.0 : 0.0, 0.0, 0.0);
}
