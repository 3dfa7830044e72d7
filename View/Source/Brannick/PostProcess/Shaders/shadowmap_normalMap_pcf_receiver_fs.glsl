// GLSL 1.10: the fixed-function built-ins carry material and lights.
varying vec4 LsPos;
varying vec2 texCoord;
varying vec3 viewPos;
varying mat3 TBN;
uniform sampler2D baseTex;
uniform sampler2D NormalMap;
uniform sampler2D DepthMap;
uniform int u_LightCount;
uniform vec3 u_LightDirViewSpace[8];
uniform vec2 shadowMapSizeInv;
uniform vec2 shadowMapSize;
uniform vec2 PoissonSamplers[25];
uniform float shadowBias;
uniform float shadowStrength;
uniform int u_TexCount;
varying float fClip;
varying float fClipDistance0;
varying float fClipDistance1;
varying float fClipDistance2;
varying float fClipDistance3;
varying float fClipDistance4;
varying float fClipDistance5;
varying vec3 viewClipPlaneNormal;
float boxCompare(sampler2D map, vec2 uv, float depth, float bias)
{
    float sum = 0.0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            sum += texture2D(map, uv + vec2(float(x), float(y)) * shadowMapSizeInv).r;
    float mean = sum / 9.0;
    if (mean == 1.0)
        return 0.0;
    return depth >= mean + bias ? 1.0 : 0.0;
}
void main() {
    if (fClip > 0.0 && (fClipDistance0 < 0.0 || fClipDistance1 < 0.0 || fClipDistance2 < 0.0 || fClipDistance3 < 0.0 || fClipDistance4 < 0.0 || fClipDistance5 < 0.0))
        discard;
    vec4 cPos = LsPos / LsPos.w;
    vec3 L0 = normalize(u_LightDirViewSpace[0]);
    vec3 n = TBN * normalize(2.0 * texture2D(NormalMap, texCoord).xyz - 1.0);
    if (!gl_FrontFacing)
        n = -n;
    float theta = dot(n, L0);
    float bias = clamp(shadowBias * tan(acos(theta)), 0.001, 0.01);
    float factor = 0.0;
    if (abs(theta) > 0.0017) {
        for (int i = 0; i < 25; ++i) {
            vec2 uv = cPos.xy + 2.0 * PoissonSamplers[i] * shadowMapSizeInv;
            factor += boxCompare(DepthMap, uv, cPos.z, bias);
        }
        factor = factor / 25.0 * shadowStrength;
    }
    vec4 colour = vec4(0.0);
    for (int i = 0; i < 8; ++i) {
        if (i >= u_LightCount)
            break;
        vec3 Li = normalize(u_LightDirViewSpace[i]);
        vec3 H = normalize(Li + normalize(-viewPos));
        float kd = max(dot(n, Li), 0.0);
        float ks = pow(max(dot(H, n), 0.0), gl_FrontMaterial.shininess);
        colour += vec4(vec3(clamp(kd, 0.0, 1.0)), 0.0);
        if (kd > 0.0)
            colour.rgb += ks * gl_FrontLightProduct[i].specular.rgb;
        colour.rgb += gl_FrontLightProduct[i].ambient.rgb;
    }
    colour *= clamp(1.0 - factor, 0.0, 1.0);
    colour += gl_FrontLightModelProduct.sceneColor;
    colour *= texture2D(baseTex, texCoord);
    if (colour.a == 0.0)
        discard;
    gl_FragColor = colour;
}
