#version 120
// Brightness, contrast and saturation of the captured picture, in that order:
//   c1 = c + brightness
//   c2 = (c1 - 0.5) * contrast + 0.5
//   c3 = mix(luma(c2), c2, saturation), luma the Rec. 601 weights
// clamped to [0, 1]; alpha passes unchanged. (0, 1, 1) leaves the picture as it is.

uniform sampler2D SceneMap;
uniform float brightness;
uniform float contrast;
uniform float saturation;

varying vec2 uv;

void main()
{
    vec4 texel = texture2D(SceneMap, uv);
    vec3 colour = texel.rgb + vec3(brightness);
    colour = (colour - vec3(0.5)) * contrast + vec3(0.5);
    float luma = dot(colour, vec3(0.299, 0.587, 0.114));
    colour = mix(vec3(luma), colour, saturation);
    gl_FragColor = vec4(clamp(colour, 0.0, 1.0), texel.a);
}
