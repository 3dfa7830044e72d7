#version 330
// The G-buffer is cleared to white: a position of exactly (1, 1, 1) is a pixel without
// geometry. The noise tiles the viewport every 4 pixels (the texture repeats). The kernel size
// is clamped here as well, so that no value reads past the samples.
in vec2 TexCoord;
out vec4 FragColor;
uniform sampler2D gPositionDepth;
uniform sampler2D gNormal;
uniform sampler2D texNoise;
uniform vec3 samples[64];
uniform int kernelSize;
uniform float radius;
uniform float IntensityRatio;
uniform mat4 projection;
uniform vec2 ViewportSize;
void main()
{
    vec2 noiseScale = vec2(ViewportSize.x / 4.0, ViewportSize.y / 4.0);
    vec3 fragPos = texture(gPositionDepth, TexCoord).xyz;
    vec3 normal = texture(gNormal, TexCoord).xyz;
    vec3 r = texture(texNoise, TexCoord * noiseScale).xyz;
    r = vec3(2.0 * r.x - 1.0, 2.0 * r.y - 1.0, r.z);
    if (fragPos == vec3(1.0)) {
        FragColor = vec4(1.0, 1.0, 1.0, 0.0);
        return;
    }
    vec3 tangent = normalize(r - normal * dot(r, normal));
    vec3 bitangent = cross(normal, tangent);
    mat3 TBN = mat3(tangent, bitangent, normal);
    int count = clamp(kernelSize, 1, 64);
    float occlusion = 0.0;
    for (int i = 0; i < count; ++i) {
        vec3 samplePos = fragPos + (TBN * samples[i]) * radius;
        vec4 offset = projection * vec4(samplePos, 1.0);
        offset.xyz = offset.xyz / offset.w * 0.5 + 0.5;
        if (any(lessThan(offset.xyz, vec3(0.0))) || any(greaterThan(offset.xyz, vec3(1.0))))
            continue;
        vec3 there = texture(gPositionDepth, offset.xy).xyz;
        if (there == vec3(1.0))
            continue;
        float sampleDepth = there.z;
        float rangeCheck = smoothstep(0.0, 1.0, radius / abs(fragPos.z - sampleDepth));
        occlusion += (sampleDepth >= samplePos.z + 0.01 ? 1.0 : 0.0) * rangeCheck;
    }
    float factor = 1.0 - occlusion / (float(count) * IntensityRatio);
    FragColor = vec4(factor, factor, factor, 1.0);
}
