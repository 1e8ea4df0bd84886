#version 450
// Writes the colour given in a 68-byte push-constant block, the size of the
// block the launcher hands every pass.
layout(push_constant) uniform Probe {
    vec4 colour;
    float rest[13];
} probe;

layout(location = 0) out vec4 result;

void main()
{
    result = probe.colour;
}
