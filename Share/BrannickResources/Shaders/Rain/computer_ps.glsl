#version 420
// The rain's simulation: one fragment per drop, the texel of the drop in every input. A drop
// falls by its speed once a frame; below the disappearing height it starts again where it
// first started.

// Texture units 0 to 2, in this order.
uniform sampler2D position;
uniform sampler2D positionInit;
uniform sampler2D speed;

uniform float disappearValue;

out vec4 newPosition;

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec3 at = texelFetch(position, texel, 0).xyz + texelFetch(speed, texel, 0).xyz;
    if (at.z < disappearValue)
        at = texelFetch(positionInit, texel, 0).xyz;
    newPosition = vec4(at, 1.0);
}
