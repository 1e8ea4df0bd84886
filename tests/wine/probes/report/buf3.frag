#version 450
#extension GL_GOOGLE_include_directive : require
// BUF3: x = this frame's number; y counts the frames in which the key A
// showed as pressed (from frame 0 on, whatever the images held before).
#include "launcher.glsl"
layout(location = 0) out vec4 color;
void main()
{
    float before = u.frame == 0 ? 0.0 : texelFetch(iBuffer[3], ivec2(gl_FragCoord.xy), 0).y;
    color = vec4(float(u.frame), before + (key_pressed(KEY_A) ? 1.0 : 0.0), 0.0, 1.0);
}
