#version 450
#extension GL_GOOGLE_include_directive : require
#include "launcher.glsl"
// What the image pass gets of the mouse, in 8 cells across (one row): each
// cell one 24-bit value in red (low byte), green and blue, alpha 1, so that
// the values survive an opaque picture. Signed values are shifted by 2^23.
//   mouse.x, mouse.y, mouse.z + 2^23, mouse.w + 2^23, mouse_left_down,
//   mouse_right_down, frame, the constant 0x5A3C1E
layout(location = 0) out vec4 color;

vec4 word(uint w) { return vec4(uvec3(w, w >> 8, w >> 16) & 255u, 255.0) / 255.0; }
uint shifted(float v) { return uint(int(v) + 0x800000); }

void main()
{
    int column = clamp(int(gl_FragCoord.x * 8.0 / u.iResolution.x), 0, 7);
    uint w = 0x5A3C1Eu;
    switch (column) {
    case 0: w = uint(u.mouse.x); break;
    case 1: w = uint(u.mouse.y); break;
    case 2: w = shifted(u.mouse.z); break;
    case 3: w = shifted(u.mouse.w); break;
    case 4: w = u.mouse_left_down; break;
    case 5: w = u.mouse_right_down; break;
    case 6: w = uint(u.frame); break;
    }
    color = word(w);
}
