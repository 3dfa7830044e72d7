// Built as GLSL 3.30 (the version line is the program's). Clip distances are computed in world
// space; an all-zero plane counts as the positive side.
in vec3 attrVertex;
in vec3 attrNormal;
in vec2 attrUV0;
uniform mat4 mvMatrix;
uniform mat4 mvpMatrix;
uniform mat3 normalMatrix;
uniform mat4 modelToWorldMatrix;
#if iClipPlaneCount > 0
uniform vec4 vClipPlane[iClipPlaneCount];
out float fClipDistance[iClipPlaneCount];
#endif
out vec4 vScreenPos;
out vec3 ViewPos;
out vec3 Normal;
out vec2 texCoord;
void main()
{
    Normal = normalMatrix * attrNormal;
    ViewPos = (mvMatrix * vec4(attrVertex, 1.0)).xyz;
    gl_Position = mvpMatrix * vec4(attrVertex, 1.0);
    vScreenPos = gl_Position;
    texCoord = attrUV0;
#if iClipPlaneCount > 0
    vec4 world = modelToWorldMatrix * vec4(attrVertex, 1.0);
    for (int i = 0; i < iClipPlaneCount; ++i) {
        fClipDistance[i] = 0.00001;
        if (dot(vClipPlane[i], vClipPlane[i]) > 0.00001)
            fClipDistance[i] = dot(world.xyz, vClipPlane[i].xyz) + vClipPlane[i].w;
    }
#endif
}
