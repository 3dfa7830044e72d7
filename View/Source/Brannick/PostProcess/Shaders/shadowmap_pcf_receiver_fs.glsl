// GLSL 1.10: the fixed-function built-ins carry material and lights.
uniform sampler2D textureMap0;
uniform sampler2D textureMap1;
uniform vec2 shadowMapSizeInv;
uniform vec2 shadowMapSize;
uniform vec2 PoissonSamplers[25];
uniform float shadowBias;
uniform float shadowStrength;
uniform int u_LightCount;
uniform int u_TexCount;
uniform int IsOpenTwoSideLight;
uniform vec3 u_LightDirViewSpace[8];
varying vec3 viewNormal;
varying vec4 LsPos;
varying vec2 texCoord;
varying vec3 viewPos;
uniform int fogMode;
uniform float fogDensity;
uniform vec4 fogColor;
uniform float fogNear;
uniform float fogFar;
varying float fClip;
varying float fClipDistance0;
varying float fClipDistance1;
varying float fClipDistance2;
varying float fClipDistance3;
varying float fClipDistance4;
varying float fClipDistance5;
varying vec3 viewClipPlaneNormal;
uniform bool isClipPlaneFillFaceEnable;
#if iClipPlaneVolumeCount > 0
uniform vec2 vClipPlaneVolume[iClipPlaneVolumeCount];
uniform bool isClipAlongNormalPositiveDirectionEnabled;
#endif
float clipDistance(int j)
{
    if (j == 0) return fClipDistance0;
    if (j == 1) return fClipDistance1;
    if (j == 2) return fClipDistance2;
    if (j == 3) return fClipDistance3;
    if (j == 4) return fClipDistance4;
    return fClipDistance5;
}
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
#if iClipPlaneVolumeCount > 0
    if (fClip > 0.0) {
        bool anyAllPositive = false;
        bool everyHasNegative = true;
        for (int i = 0; i < iClipPlaneVolumeCount; ++i) {
            int first = int(vClipPlaneVolume[i].x);
            int count = int(vClipPlaneVolume[i].y);
            bool allPositive = true;
            bool hasNegative = false;
            for (int j = 0; j < 6; ++j) {
                if (j < first || j >= first + count)
                    continue;
                float d = clipDistance(j);
                allPositive = allPositive && d > 0.0;
                hasNegative = hasNegative || d < 0.0;
            }
            anyAllPositive = anyAllPositive || allPositive;
            everyHasNegative = everyHasNegative && hasNegative;
        }
        if (isClipAlongNormalPositiveDirectionEnabled ? anyAllPositive : everyHasNegative)
            discard;
    }
#else
    if (fClip > 0.0 && (fClipDistance0 < 0.0 || fClipDistance1 < 0.0 || fClipDistance2 < 0.0 || fClipDistance3 < 0.0 || fClipDistance4 < 0.0 || fClipDistance5 < 0.0))
        discard;
#endif
    vec4 cPos = LsPos / LsPos.w;
    vec3 L0 = normalize(u_LightDirViewSpace[0]);
    float theta = (IsOpenTwoSideLight == 1 || gl_FrontFacing) ? dot(viewNormal, L0) : dot(-viewNormal, L0);
    float bias = clamp(shadowBias * tan(acos(theta)), 0.001, 0.01);
    float factor = 0.0;
    if (abs(theta) > 0.0017) {
        for (int i = 0; i < 25; ++i) {
            vec2 uv = cPos.xy + 2.0 * PoissonSamplers[i] * shadowMapSizeInv;
            if (u_TexCount == 1)
                factor += boxCompare(textureMap0, uv, cPos.z, bias);
            else if (u_TexCount == 2)
                factor += boxCompare(textureMap1, uv, cPos.z, bias);
        }
        factor = factor / 25.0 * shadowStrength;
    }
    bool fillFace = iClipPlaneCount > 0 && isClipPlaneFillFaceEnable;
    vec4 colour = vec4(0.0);
    for (int i = 0; i < 8; ++i) {
        if (i >= u_LightCount)
            break;
        vec3 Li = normalize(u_LightDirViewSpace[i]);
        vec3 H = normalize(Li + normalize(-viewPos));
        vec3 n = viewNormal;
        if (!gl_FrontFacing)
            n = fillFace ? viewClipPlaneNormal : (IsOpenTwoSideLight == 1 ? viewNormal : -viewNormal);
        float kd = max(dot(n, Li), 0.0);
        float ks = pow(max(dot(H, n), 0.0), gl_FrontMaterial.shininess);
        colour.rgb += clamp(kd * gl_FrontLightProduct[i].diffuse.rgb, 0.0, 1.0);
        if (kd > 0.0)
            colour.rgb += ks * gl_FrontLightProduct[i].specular.rgb;
        colour.rgb += gl_FrontLightProduct[i].ambient.rgb;
    }
    float lit = clamp(1.0 - factor, 0.0, 1.0);
    if (IsOpenTwoSideLight == 1)
        colour *= lit;
    else if (gl_FrontFacing || !fillFace)
        colour = dot(gl_FrontFacing ? viewNormal : -viewNormal, L0) <= 0.0 ? vec4(0.0) : colour * lit;
    colour += gl_FrontLightModelProduct.sceneColor;
    if (u_TexCount == 2)
        colour *= texture2D(textureMap0, texCoord);
    if (colour.a == 0.0)
        discard;
    float depth = -viewPos.z;
    float f = 0.0;
    if (fogMode == 1)
        f = smoothstep(fogNear, fogFar, depth);
    else if (fogMode == 2)
        f = 1.0 - exp(-fogDensity * depth);
    else if (fogMode == 3)
        f = 1.0 - exp(-fogDensity * fogDensity * depth * depth);
    gl_FragColor = vec4(mix(colour.rgb, fogColor.rgb, f), colour.a);
}
