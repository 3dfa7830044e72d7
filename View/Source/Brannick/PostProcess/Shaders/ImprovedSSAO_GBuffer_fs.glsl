// Built as GLSL 3.30 (the version line is the program's), with a count for each attachment:
// an output is written only to an attachment the G-buffer has. A clip volume is (first plane,
// plane count); planes beyond the array are left out.
#if iClipPlaneCount > 0
in float fClipDistance[iClipPlaneCount];
#endif
in vec4 vScreenPos;
in vec3 ViewPos;
in vec3 Normal;
in vec2 texCoord;
#if iClipPlaneVolumeCount > 0
uniform vec2 vClipPlaneVolume[iClipPlaneVolumeCount];
uniform bool isClipAlongNormalPositiveDirectionEnabled;
#endif
uniform sampler2D textureMap;
uniform int u_TexCount;
uniform vec4 materialDiffuse;
#if iPosTexture > 0
layout(location = 0) out vec4 PositionData;
#endif
#if iNormalTexture > 0
layout(location = 1) out vec4 NormalData;
#endif
#if iColorTexture > 0
layout(location = 2) out vec4 ColorData;
#endif
#if iDepthTexture > 0
layout(location = 3) out vec4 DepthData;
#endif
#if iClipBoundaryTexture > 0
layout(location = 4) out vec4 ClipBoundaryData;
#endif
void main()
{
#if iClipPlaneCount > 0
#if iClipPlaneVolumeCount > 0
    bool positive = isClipAlongNormalPositiveDirectionEnabled;
    bool insideSome = false;
    for (int v = 0; v < iClipPlaneVolumeCount; ++v) {
        int first = int(vClipPlaneVolume[v].x);
        int count = int(vClipPlaneVolume[v].y);
        bool allPositive = true;
        bool anyNegative = false;
        for (int j = 0; j < count; ++j) {
            int plane = first + j;
            if (plane < 0 || plane >= iClipPlaneCount)
                continue;
            if (fClipDistance[plane] <= 0.0)
                allPositive = false;
            if (fClipDistance[plane] < 0.0)
                anyNegative = true;
        }
        if (positive && allPositive)
            discard;
        if (!anyNegative)
            insideSome = true;
    }
    if (!positive && !insideSome)
        discard;
#else
    for (int i = 0; i < iClipPlaneCount; ++i)
        if (fClipDistance[i] < 0.0)
            discard;
#endif
#endif
#if iClipBoundaryTexture > 0
    vec4 s = vScreenPos / vScreenPos.w * 0.5 + 0.5;
    ClipBoundaryData = vec4(s.z, fwidth(s.z) / 2.0, 0.0, 1.0);
#endif
    vec4 colour = materialDiffuse;
    float a = materialDiffuse.w;
    if (u_TexCount == 1) {
        vec4 texel = texture(textureMap, texCoord);
        if (texel.a < 1.0) {
            a = texel.a;
            colour = texel;
        }
    }
#if iPosTexture > 0
    PositionData = vec4(ViewPos, a);
#endif
#if iNormalTexture > 0
    NormalData = vec4(gl_FrontFacing ? normalize(Normal) : -normalize(Normal), a);
#endif
#if iDepthTexture > 0
    DepthData = vec4(ViewPos.z, ViewPos.z, ViewPos.z, a);
#endif
#if iColorTexture > 0
    ColorData = colour;
#endif
}
