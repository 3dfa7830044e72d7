#version 110
// saturate's lower bound is 0.001, not 0. Alpha passes through; a type without a curve leaves
// the colour as it is.
uniform int toneMappingType;
uniform float toneMappingExposure;
uniform sampler2D texture;
varying vec2 texCoords;
vec3 saturate(vec3 a)
{
    return clamp(a, 0.001, 1.0);
}
vec3 LinearToneMapping(vec3 c)
{
    return toneMappingExposure * c;
}
vec3 ReinhardToneMapping(vec3 c)
{
    c *= toneMappingExposure;
    return saturate(c / (vec3(1.0) + c));
}
vec3 Uncharted2Helper(vec3 x)
{
    return max((x * (0.15 * x + 0.10 * 0.50) + 0.20 * 0.02) / (x * (0.15 * x + 0.50) + 0.20 * 0.30) - 0.02 / 0.30,
               vec3(0.0));
}
vec3 Uncharted2ToneMapping(vec3 c)
{
    c *= toneMappingExposure;
    return saturate(Uncharted2Helper(c) / Uncharted2Helper(vec3(5.0)));
}
vec3 OptimizedCineonToneMapping(vec3 c)
{
    vec3 d = max(vec3(0.0), toneMappingExposure * c - 0.004);
    return pow((d * (6.2 * d + 0.5)) / (d * (6.2 * d + 1.7) + 0.06), vec3(2.2));
}
void main()
{
    vec4 texel = texture2D(texture, texCoords);
    vec3 c = texel.rgb;
    if (toneMappingType == 1)
        c = LinearToneMapping(c);
    else if (toneMappingType == 2)
        c = ReinhardToneMapping(c);
    else if (toneMappingType == 3)
        c = Uncharted2ToneMapping(c);
    else if (toneMappingType == 4)
        c = OptimizedCineonToneMapping(c);
    gl_FragColor = vec4(c, texel.a);
}
