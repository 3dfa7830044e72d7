// GLSL 1.10: the fixed-function built-ins carry material and lights. The clip-plane count is a
// uniform, unless the program's clip-volume parameters define it.
attribute vec3 attrVertex;
attribute vec3 attrNormal;
attribute vec2 attrUV0;
uniform mat4 modelViewMatrix;
uniform mat4 lightMVP;
uniform mat4 modelToWorldMatrix;
uniform mat3 transposedInversedModelViewMatrix;
uniform vec3 lightDirViewSpace;
uniform int IsOpenTwoSideLight;
varying vec3 viewNormal;
varying vec4 LsPos;
varying vec2 texCoord;
varying vec3 viewPos;
uniform bool u_IsClipPlaneFillFaceEnable;
const float FLT_EPSILON = 0.00001;
#ifndef iClipPlaneCount
uniform int iClipPlaneCount;
#endif
uniform vec4 vClipPlane0;
uniform vec4 vClipPlane1;
uniform vec4 vClipPlane2;
uniform vec4 vClipPlane3;
uniform vec4 vClipPlane4;
uniform vec4 vClipPlane5;
varying float fClip;
varying float fClipDistance0;
varying float fClipDistance1;
varying float fClipDistance2;
varying float fClipDistance3;
varying float fClipDistance4;
varying float fClipDistance5;
varying vec3 viewClipPlaneNormal;

void main() {
    vec4 worldPos = modelToWorldMatrix * vec4(attrVertex, 1.0);
    viewNormal = normalize(transposedInversedModelViewMatrix * attrNormal);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(attrVertex, 1.0);
    LsPos = lightMVP * vec4(attrVertex, 1.0);
    LsPos = 0.5 * (LsPos + LsPos.w);
    texCoord = attrUV0;
    viewPos = (modelViewMatrix * vec4(attrVertex, 1.0)).xyz;
    if (IsOpenTwoSideLight == 1 && dot(viewNormal, normalize(lightDirViewSpace)) < 0.00001)
        viewNormal = -viewNormal;
    fClip = -1.0;
    viewClipPlaneNormal = vec3(0.0);
    fClipDistance0 = FLT_EPSILON;
    fClipDistance1 = FLT_EPSILON;
    fClipDistance2 = FLT_EPSILON;
    fClipDistance3 = FLT_EPSILON;
    fClipDistance4 = FLT_EPSILON;
    fClipDistance5 = FLT_EPSILON;
    if (iClipPlaneCount > 0) {
        fClip = 1.0;
        if (dot(vClipPlane0, vClipPlane0) > FLT_EPSILON) {
            fClipDistance0 = dot(worldPos.xyz, vClipPlane0.xyz) + vClipPlane0.w;
            viewClipPlaneNormal = normalize(transposedInversedModelViewMatrix * -vClipPlane0.xyz);
        }
        if (dot(vClipPlane1, vClipPlane1) > FLT_EPSILON) {
            fClipDistance1 = dot(worldPos.xyz, vClipPlane1.xyz) + vClipPlane1.w;
            viewClipPlaneNormal = normalize(transposedInversedModelViewMatrix * -vClipPlane1.xyz);
        }
        if (dot(vClipPlane2, vClipPlane2) > FLT_EPSILON) {
            fClipDistance2 = dot(worldPos.xyz, vClipPlane2.xyz) + vClipPlane2.w;
            viewClipPlaneNormal = normalize(transposedInversedModelViewMatrix * -vClipPlane2.xyz);
        }
        if (dot(vClipPlane3, vClipPlane3) > FLT_EPSILON) {
            fClipDistance3 = dot(worldPos.xyz, vClipPlane3.xyz) + vClipPlane3.w;
            viewClipPlaneNormal = normalize(transposedInversedModelViewMatrix * -vClipPlane3.xyz);
        }
        if (dot(vClipPlane4, vClipPlane4) > FLT_EPSILON) {
            fClipDistance4 = dot(worldPos.xyz, vClipPlane4.xyz) + vClipPlane4.w;
            viewClipPlaneNormal = normalize(transposedInversedModelViewMatrix * -vClipPlane4.xyz);
        }
        if (dot(vClipPlane5, vClipPlane5) > FLT_EPSILON) {
            fClipDistance5 = dot(worldPos.xyz, vClipPlane5.xyz) + vClipPlane5.w;
            viewClipPlaneNormal = normalize(transposedInversedModelViewMatrix * -vClipPlane5.xyz);
        }
    }
}
