#version 330
// A 9-tap Gaussian in 5 reads along one axis, (BLUR_AXIS_X, BLUR_AXIS_Y): (0, 1) for the
// vertical pass, (1, 0) for the horizontal one. With nearest filtering each read is one texel,
// 0, 1 and 3 away. The flag in alpha passes through.
in vec2 TexCoord;
out vec4 fragColor;
uniform sampler2D blendInput;
const float offsets[3] = float[](0.0, 1.3846153846, 3.2307692308);
const float weights[3] = float[](0.2270270270, 0.3162162162, 0.0702702703);
void main()
{
    vec2 axis = vec2(BLUR_AXIS_X, BLUR_AXIS_Y) / vec2(textureSize(blendInput, 0));
    vec3 colour = texture(blendInput, TexCoord).rgb * weights[0];
    for (int i = 1; i < 3; ++i) {
        vec2 d = axis * offsets[i];
        colour += (texture(blendInput, TexCoord + d).rgb + texture(blendInput, TexCoord - d).rgb) * weights[i];
    }
    fragColor = vec4(colour, texture(blendInput, TexCoord).a);
}
