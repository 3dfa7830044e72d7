#version 420
// The particles' sprites: the sprite image on texture unit 7 in the particle's colour.

in vec2 spriteUV;
in vec4 spriteColour;

uniform sampler2D spriteTexture;

out vec4 fragColour;

void main()
{
    fragColour = texture(spriteTexture, spriteUV) * spriteColour;
}
